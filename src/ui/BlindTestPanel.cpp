// SPDX-License-Identifier: MIT
#include "BlindTestPanel.h"

#include "BlindTestViews.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace {
const Qt::Key kChoiceKeys[3] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};
constexpr int kWrapWidth = 560;

QPushButton* keyButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Tab reaches it; Space still plays (the window's shortcut comes first),
  // and Enter goes to Start, never to the button that has the focus.
  b->setFocusPolicy(Qt::TabFocus);
  b->setAutoDefault(false);
  return b;
}

QLabel* textLine(QWidget* parent, const char* name, bool wrap = false) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (wrap) {
    label->setWordWrap(true);
    label->setFixedWidth(kWrapWidth);
  }
  return label;
}

QLabel* bigLine(QWidget* parent, const char* name, bool wrap) {
  QLabel* label = textLine(parent, name, wrap);
  QFont big = label->font();
  big.setPixelSize(20);
  label->setFont(big);
  return label;
}
}  // namespace

BlindTestPanel::BlindTestPanel(Playback* playback, SwitchModel* sixteenBit, QWidget* parent, AbxTest::Source source,
                               ListeningRule::Clock clock)
    : QDialog(parent),
      controller_(new BlindTestController(playback, sixteenBit, std::move(source), std::move(clock), this)) {
  setWindowTitle(QStringLiteral("Blind test"));
  auto* layout = new QVBoxLayout(this);
  // The window grows with the result instead of cutting it off.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  buildSetup(layout);
  buildTrials(layout);
  buildResult(layout);
  connect(controller_, &BlindTestController::changed, this, &BlindTestPanel::refresh);
  connect(controller_, &BlindTestController::playRequested, this, &BlindTestPanel::playRequested);
  connect(controller_, &BlindTestController::switchLocked, this, &BlindTestPanel::switchLocked);
  refresh();
}

// The controller ends a running test (its log, the switch's hold) while this
// panel, which passes on its signals, is still whole.
BlindTestPanel::~BlindTestPanel() { delete controller_; }

void BlindTestPanel::buildSetup(QVBoxLayout* layout) {
  layout->addWidget(new QLabel(QStringLiteral("File: %1").arg(controller_->fileName()), this));
  // What the output path does to the difference, in the status bar's words.
  w_.path = textLine(this, "path", true);
  layout->addWidget(w_.path);

  auto* setup = new QHBoxLayout;
  fixedView_ = new FixedTestView(controller_, &w_, this);
  setup->addWidget(fixedView_);
  w_.start = new QPushButton(QStringLiteral("Start"), this);
  w_.start->setDefault(true);
  w_.start->setFocusPolicy(Qt::TabFocus);
  setup->addWidget(w_.start);
  setup->addStretch();
  layout->addLayout(setup);
  // After the fixed test's own controls, so that they come first in Tab's order.
  buildModes(layout);
  thresholdView_ = new ThresholdTestView(controller_, &w_, this);
  thresholdView_->setVisible(false);
  setup->insertWidget(setup->indexOf(fixedView_) + 1, thresholdView_);
  connect(w_.start, &QPushButton::clicked, this, &BlindTestPanel::startTest);

  w_.status = bigLine(this, "status", true);
  layout->addWidget(w_.status);
  w_.attempts = textLine(this, "attempts", true);
  layout->addWidget(w_.attempts);
}

void BlindTestPanel::buildModes(QVBoxLayout* layout) {
  auto* modes = new QHBoxLayout;
  modes->addWidget(new QLabel(QStringLiteral("Test:"), this));
  fixedMode_ = new QRadioButton(QStringLiteral("&Fixed test (A against B)"), this);
  thresholdMode_ = new QRadioButton(QStringLiteral("Find my t&hreshold"), this);
  fixedMode_->setChecked(true);
  auto* group = new QButtonGroup(this);
  for (QRadioButton* b : {fixedMode_, thresholdMode_}) {
    b->setFocusPolicy(Qt::TabFocus);
    group->addButton(b);
    modes->addWidget(b);
  }
  modes->addStretch();
  // Above the setup row.
  layout->insertLayout(layout->count() - 1, modes);
  connect(fixedMode_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setMode(Mode::fixed);
  });
  connect(thresholdMode_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setMode(Mode::threshold);
  });
}

void BlindTestPanel::buildTrials(QVBoxLayout* layout) {
  // A button and its key do the same; a key held down acts once, so that it
  // can't answer several trials.
  auto bind = [this](QPushButton* button, const QKeySequence& key, const std::function<void()>& act) {
    connect(button, &QPushButton::clicked, this, act);
    auto* shortcut = new QShortcut(key, this);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, act);
  };

  auto* choices = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    w_.choices[i] = keyButton(QString(), this);
    w_.choices[i]->setCheckable(true);
    choices->addWidget(w_.choices[i]);
    const auto c = static_cast<AbxTest::Choice>(i);
    bind(w_.choices[i], QKeySequence(kChoiceKeys[i]), [this, c] { choose(c); });
  }
  w_.play = keyButton(QStringLiteral("Play from the beginning (Space)"), this);
  choices->addWidget(w_.play);
  layout->addLayout(choices);

  w_.hint = textLine(this, "hint");
  layout->addWidget(w_.hint);
  auto* answers = new QHBoxLayout;
  w_.answerA = keyButton(QStringLiteral("X is A (Q)"), this);
  w_.answerB = keyButton(QStringLiteral("X is B (W)"), this);
  answers->addWidget(w_.answerA);
  answers->addWidget(w_.answerB);
  w_.stop = keyButton(QStringLiteral("Stop test"), this);
  answers->addWidget(w_.stop);
  layout->addLayout(answers);

  bind(w_.play, QKeySequence(Qt::Key_Space), [this] { playFromStart(); });
  bind(w_.answerA, QKeySequence(Qt::Key_Q), [this] { answer(AbxTest::Version::A); });
  bind(w_.answerB, QKeySequence(Qt::Key_W), [this] { answer(AbxTest::Version::B); });
  connect(w_.stop, &QPushButton::clicked, this, &BlindTestPanel::stopTest);
}

void BlindTestPanel::buildResult(QVBoxLayout* layout) {
  w_.notes = textLine(this, "notes", true);
  layout->addWidget(w_.notes);
  w_.reveal = textLine(this, "reveal");
  layout->addWidget(w_.reveal);
  w_.result = bigLine(this, "result", false);
  layout->addWidget(w_.result);
  w_.picture = new QLabel(this);
  w_.picture->setObjectName(QStringLiteral("track"));
  layout->addWidget(w_.picture);
  w_.combined = textLine(this, "combined", true);
  layout->addWidget(w_.combined);
  w_.log = textLine(this, "log");
  layout->addWidget(w_.log);

  auto* bottom = new QHBoxLayout;
  auto* keys = new QLabel(
      QStringLiteral("Keys: Enter starts (and, after the end, a new test); 1, 2, 3 play A, B, X\n"
                     "(switching at once); Space plays from the beginning; Q, W answer;\n"
                     "Alt+F, Alt+H the fixed or the threshold test; Alt+P practice;\n"
                     "Tab moves between the buttons; Esc closes."),
      this);
  bottom->addWidget(keys, 1);
  auto* showLog = keyButton(QStringLiteral("Show log"), this);
  bottom->addWidget(showLog);
  layout->addLayout(bottom);
  connect(showLog, &QPushButton::clicked, this, &BlindTestPanel::showLog);
}

void BlindTestPanel::setMode(Mode mode) {
  if (!controller_->setMode(mode)) return;
  (mode == Mode::fixed ? fixedMode_ : thresholdMode_)->setChecked(true);
  fixedView_->clearMessage();
  refresh();
}

void BlindTestPanel::startTest() {
  const bool wasRunning = controller_->anyRunning();
  if (mode() == Mode::threshold) {
    thresholdView_->start();
  } else {
    fixedView_->start();
  }
  if (!wasRunning && controller_->anyRunning()) setFocus();
}

void BlindTestPanel::refresh() {
  // Built in order: the controller may speak before the views are there.
  if (!thresholdView_ || !w_.log) return;
  const bool threshold = mode() == Mode::threshold;
  if (threshold) {
    thresholdView_->fill();
  } else {
    fixedView_->fill();
  }
  fixedMode_->setEnabled(!controller_->anyRunning());
  thresholdMode_->setEnabled(!controller_->anyRunning());
  fixedView_->setVisible(!threshold);
  thresholdView_->setVisible(threshold);
  // Empty lines take no room; the window fits what it shows.
  for (QLabel* label : {w_.path, w_.attempts, w_.hint, w_.notes, w_.reveal, w_.result, w_.combined, w_.log}) {
    label->setVisible(!label->text().isEmpty());
  }
  w_.picture->setVisible(threshold && !w_.picture->pixmap().isNull());
  // The fixed-size layout reads a wrapped label's plain size hint, which can
  // be lines short of its text: each asks for the height its text needs at
  // its width, so that no line is cut.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->wordWrap()) label->setMinimumHeight(label->heightForWidth(label->width()));
  }
}

void BlindTestPanel::showLog() {
  QDir().mkpath(logDirectory());
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(logDirectory()))) return;
  // No file manager to show it: the path itself, to copy.
  const QString own = logPath();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Blind test logs"),
                  QStringLiteral("The log folder could not be opened here. The logs are in:\n%1").arg(logDirectory()) +
                      (own.isEmpty() ? QString() : QStringLiteral("\n\nThis test's log:\n%1").arg(own)),
                  QMessageBox::Ok, this);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void BlindTestPanel::done(int result) {
  controller_->end();
  refresh();
  QDialog::done(result);
}

void BlindTestPanel::playerChanged(SEPlayer* player) {
  if (!controller_->isOtherSound(player)) return;
  controller_->end();
  delete this;
}
