// SPDX-License-Identifier: MIT
#include "BlindTestViews.h"

#include "BlindTestController.h"
#include "ThresholdPicture.h"
#include "TestLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

namespace {
// What the count box takes; anything outside the test's range is refused with
// a message, never quietly replaced.
constexpr int kLargestTyped = 999;
// B's text names the reduced version: "B: 16 bits, TPDF dither (2)".
const char* const kChoiceText[3] = {"A: full resolution (1)", "B: %1 (2)", "X: ? (3)"};

// Both views show this when the path's rule refuses; bits is the depth of B, so 16 asks for an
// output that keeps more than 16 bits.
QString refusedPath(int bits) {
  return QStringLiteral("Choose an output that keeps more than %1 bits (Playback → Output device), then Start.")
      .arg(bits);
}

const QString kWaiting = QStringLiteral("Waiting for the output's verdict before the test can start.");
}  // namespace

// Both fill() methods call this, and it sets its widgets anew each time, so it can run at any
// moment. current() may be null before a test exists; test is only read behind running or the
// check before the notes.
void showTrials(const BlindTestController& c, TrialWidgets& w) {
  const AbxTest* test = c.current();
  const bool running = test && test->running();
  for (int i = 0; i < 3; ++i) {
    w.choices[i]->setEnabled(running);
    // The button of the choice made is shown pressed, the same for X whatever X is.
    w.choices[i]->setChecked(running && static_cast<int>(test->selection()) == i);
  }
  w.play->setEnabled(running);
  // Answering needs more than a running test: the choices and Play are enabled from the start, the
  // answers only once the controller allows them.
  w.answerA->setEnabled(running && c.mayAnswer());
  w.answerB->setEnabled(running && c.mayAnswer());
  w.stop->setEnabled(running);
  // A refusal is shown in the status by the views, so the path line stays blank rather than
  // compete with it.
  if (!c.refusal().isEmpty()) {
    w.path->clear();
  } else if (!c.pathKnown()) {
    w.path->setText(QStringLiteral("Output: finding out where the sound goes…"));
  } else {
    w.path->setText(c.pathRule().text());
  }
  // Before the test as during it: what B takes away may not be there at all.
  if (c.refusal().isEmpty() && !c.analysisWarning().isEmpty()) {
    // Added to the text set just above, so this has to come after the path is chosen.
    w.path->setText(w.path->text() + QLatin1Char('\n') + c.analysisWarning());
  }
  w.hint->setText(running && !c.listening().listened() ? QStringLiteral("Listen to X first") : QString());
  QStringList notes;
  if (test) {
    // The notes depend on the test existing, not on its running, so they stay readable after the
    // end.
    for (const AbxTest::Note& n : test->notes()) notes << QStringLiteral("Trial %1: %2").arg(n.trial).arg(n.text);
  }
  w.notes->setText(notes.join(QLatin1Char('\n')));
  if (c.logFailed()) {
    w.log->setText(QStringLiteral("The log could not be written in %1.").arg(BlindTestController::logDirectory()));
  } else {
    w.log->setText(c.logPath().isEmpty() ? QString() : QStringLiteral("Log: ") + c.logPath());
  }
}

// Only the setup row belongs to this widget. The controller and the shared widgets are kept as
// plain pointers, so both must outlive the view.
FixedTestView::FixedTestView(BlindTestController* controller, TrialWidgets* widgets, QWidget* parent)
    : QWidget(parent), c_(controller), w_(widgets) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* count = new QLabel(QStringLiteral("&Trials:"), this);
  row->addWidget(count);
  trials_ = new QSpinBox(this);
  trials_->setRange(0, kLargestTyped);
  trials_->setValue(BlindTest::kDefaultTrials);
  count->setBuddy(trials_);
  row->addWidget(trials_);
  practice_ = new QCheckBox(QStringLiteral("&Practice"), this);
  // A click doesn't give the box the keyboard focus, so a later Space isn't taken as a toggle; Tab
  // still reaches it.
  practice_->setFocusPolicy(Qt::TabFocus);
  practice_->setToolTip(QStringLiteral("A sighted run: the answer is shown after each trial and nothing is scored."));
  row->addWidget(practice_);
  // The trial number comes from answered(), so the controller has to count the trial before it
  // emits this signal.
  connect(c_, &BlindTestController::fixedAnswered, this, [this](const AbxTest::Trial& t) {
    if (!c_->fixed().practice()) return;
    w_->reveal->setText(QStringLiteral("Trial %1: X was %2, your answer %3 was %4.")
                            .arg(c_->fixed().answered())
                            .arg(QLatin1String(TestLog::versionName(t.x)), QLatin1String(TestLog::versionName(t.answer)),
                                 t.correct ? QStringLiteral("right") : QStringLiteral("wrong")));
  });
}

// The checks run from the broadest to the narrowest: a refusal or a running test ends it silently,
// a path that isn't ready only refreshes the window, and the count is judged last.
void FixedTestView::start() {
  if (!c_->refusal().isEmpty() || c_->anyRunning()) return;
  if (!c_->mayStart()) return fill();
  const int n = trials_->value();
  if (n < BlindTest::kMinTrials || n > BlindTest::kMaxTrials) {
    countMessage_ = QStringLiteral("A test has %1 to %2 trials: %3 is too %4. Set the number of trials, then Start.")
                        .arg(BlindTest::kMinTrials)
                        .arg(BlindTest::kMaxTrials)
                        .arg(n)
                        .arg(n < BlindTest::kMinTrials ? QStringLiteral("few") : QStringLiteral("many"));
    // With the old number selected, the next digits typed replace it.
    trials_->setFocus();
    trials_->selectAll();
    return fill();
  }
  // Cleared only once the count has passed. A message left here would outrank "Test over" in
  // showStatus() when this test ends.
  countMessage_.clear();
  // A new test after the end: the last one's answer is no longer shown.
  if (c_->fixed().state() != AbxTest::State::setup) w_->reveal->clear();
  c_->startFixed(n, practice_->isChecked());
}

// Everything is derived again from the controller's state: setup, running, or neither, which means
// the test is over.
void FixedTestView::fill() {
  const BlindTest& test = c_->fixed();
  const bool running = test.running();
  const bool setup = test.state() == AbxTest::State::setup;
  trials_->setEnabled(!running && c_->refusal().isEmpty());
  practice_->setEnabled(!running && c_->refusal().isEmpty());
  w_->start->setEnabled(!running && c_->mayStart());
  w_->start->setText(setup ? QStringLiteral("Start") : QStringLiteral("New test"));
  for (int i = 0; i < 3; ++i) {
    const QString text = QString::fromLatin1(kChoiceText[i]);
    // Only B's text has a place for an argument; calling arg() on the others would make Qt print a
    // warning.
    w_->choices[i]->setText(i == 1 ? text.arg(c_->bText()) : text);
  }
  showTrials(*c_, *w_);
  showStatus(running, setup);
  showResult(running, setup);
}

// The first matching case wins, so the order is the priority. If the count is wrong and the path
// is then refused, the path's message shows; the count's returns once the path is accepted.
void FixedTestView::showStatus(bool running, bool setup) {
  const BlindTest& test = c_->fixed();
  if (!c_->refusal().isEmpty()) {
    w_->status->setText(c_->refusal());
  } else if (!running && c_->pathKnown() && c_->pathRule().refused()) {
    w_->status->setText(refusedPath(c_->version().bits));
  } else if (!running && !countMessage_.isEmpty()) {
    w_->status->setText(countMessage_);
  } else if (setup) {
    w_->status->setText(c_->pathKnown() ? QStringLiteral("Set the number of trials, then Start.") : kWaiting);
  } else if (running) {
    w_->status->setText(QStringLiteral("Trial %1 of %2").arg(test.current()).arg(test.trials()));
  } else {
    w_->status->setText(test.practice() ? QStringLiteral("Practice over") : QStringLiteral("Test over"));
  }
  // An empty optional means that the earlier tests are still being read, which is not the same as
  // having found none.
  const std::optional<EarlierAttempts>& earlier = c_->earlier();
  if (test.practice() || setup) {
    w_->attempts->clear();
  } else if (earlier) {
    const QString skipped = earlier->skippedNote();
    w_->attempts->setText(skipped.isEmpty() ? earlier->summary() : earlier->summary() + QLatin1Char('\n') + skipped);
  } else {
    w_->attempts->setText(QStringLiteral("Reading your earlier tests of this file…"));
  }
}

// Both labels are set on every call, so the last test's result disappears as soon as a new one
// runs.
void FixedTestView::showResult(bool running, bool setup) {
  const BlindTest& test = c_->fixed();
  w_->result->setText(running || setup ? QString() : test.resultText());
  QString combined;
  const std::optional<EarlierAttempts>& earlier = c_->earlier();
  if (!running && !setup && !test.practice() && earlier) {
    // The first argument tells a finished test from one stopped early, whose counts are passed
    // along too.
    const EarlierAttempts::Combined c =
        earlier->combined(test.state() == AbxTest::State::finished, test.correct(), test.trials());
    // One test has nothing to be combined with, so the label stays empty below two.
    if (c.tests >= 2) combined = EarlierAttempts::combinedText(c) + QLatin1Char('\n') + EarlierAttempts::caveat(c);
  }
  w_->combined->setText(combined);
}

ThresholdTestView::ThresholdTestView(BlindTestController* controller, TrialWidgets* widgets, QWidget* parent)
    : QWidget(parent), c_(controller), w_(widgets) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* how = new QLabel(QStringLiteral("&Method:"), this);
  row->addWidget(how);
  method_ = new QComboBox(this);
  // Each item carries its enum value, which start() casts back. The order matters as well: index 1
  // below has to be TPDF dither.
  method_->addItem(QStringLiteral("Truncate"), static_cast<int>(ReducedVersion::Method::truncate));
  method_->addItem(QStringLiteral("TPDF dither"), static_cast<int>(ReducedVersion::Method::tpdf));
  // The method the switch plays, unless chosen here.
  if (c_->version().method == ReducedVersion::Method::tpdf) method_->setCurrentIndex(1);
  how->setBuddy(method_);
  row->addWidget(method_);
}

// The method is read here, at the start; fill() keeps the box disabled while the test runs.
void ThresholdTestView::start() {
  if (!c_->refusal().isEmpty() || c_->anyRunning()) return;
  if (!c_->mayStart()) return fill();
  c_->startThreshold(static_cast<ReducedVersion::Method>(method_->currentData().toInt()));
}

// threshold() is null until a first test starts. Then both running and over are false, and the
// window shows the setup texts.
void ThresholdTestView::fill() {
  const ThresholdTest* test = c_->threshold();
  const bool running = test && test->running();
  const bool over = test && !running && test->state() != AbxTest::State::setup;
  method_->setEnabled(!running && c_->refusal().isEmpty());
  w_->start->setEnabled(!running && c_->mayStart());
  w_->start->setText(over ? QStringLiteral("New test") : QStringLiteral("Start"));
  w_->choices[0]->setText(QString::fromLatin1(kChoiceText[0]));
  // Names the method but no depth, which must not be shown during the search. All three texts are
  // set because the fixed view writes to the same buttons.
  w_->choices[1]->setText(QStringLiteral("B: fewer bits, %1 (2)").arg(method_->currentText()));
  w_->choices[2]->setText(QString::fromLatin1(kChoiceText[2]));
  showTrials(*c_, *w_);
  if (!c_->refusal().isEmpty()) {
    w_->status->setText(c_->refusal());
  } else if (!running && c_->pathKnown() && c_->pathRule().refused()) {
    // The depth may be named here because no test is running.
    w_->status->setText(refusedPath(c_->bitsOfB()));
  } else if (running) {
    // N stays hidden: it would tell whether the last answers were right.
    w_->status->setText(QStringLiteral("Trial %1").arg(test->current()));
  } else if (over) {
    w_->status->setText(QStringLiteral("Test over"));
  } else {
    // What a test will ask of the listener, before they begin one.
    w_->status->setText(c_->pathKnown()
                            ? QStringLiteral("Choose the method, then Start.\n") + c_->thresholdLength()
                            : kWaiting);
  }
  // The fixed view writes to these shared labels, and its texts would otherwise remain after a
  // change of view.
  w_->attempts->clear();
  w_->reveal->clear();
  w_->combined->clear();
  w_->result->setText(over ? test->resultText() : QString());
  w_->result->setWordWrap(true);
  w_->result->setFixedWidth(ThresholdPicture::kWidth);
  const QImage& picture = c_->picture();
  // fill() runs often, so the pixmap is made again only when the image's key changes. A null image
  // has key 0, the initial value of shownPicture_, so nothing happens before the first picture.
  // The label must not be changed elsewhere, or the key would no longer match what it shows.
  if (picture.cacheKey() != shownPicture_) {
    shownPicture_ = picture.cacheKey();
    if (picture.isNull()) {
      w_->picture->clear();
    } else {
      w_->picture->setPixmap(QPixmap::fromImage(picture));
    }
  }
}
