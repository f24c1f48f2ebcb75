// SPDX-License-Identifier: MIT
#include "BlindTestPanel.h"

#include "SEPlayer.h"
#include "StaircasePicture.h"
#include "SwitchModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
// B's text names the reduced version: "B: 16 bits, TPDF dither (2)".
const char* const kChoiceText[3] = {"A: full resolution (1)", "B: %1 (2)", "X: ? (3)"};
const Qt::Key kChoiceKeys[3] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};
// How often the sound heard is counted and the threads' findings are taken.
constexpr int kTickMs = 100;
// What the count box takes; anything outside the test's range is refused with
// a message, never quietly replaced.
constexpr int kLargestTyped = 999;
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

QString versionText(BlindTest::Version v) {
  return v == BlindTest::Version::A ? QStringLiteral("A") : QStringLiteral("B");
}

QString sha256Of(const QByteArray& path) {
  // By its bytes, as the reader opened it, so that any name can be hashed.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.constData(), "rb"), &std::fclose);
  if (!file) return QString();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(n)));
  }
  return std::ferror(file.get()) ? QString() : QString::fromLatin1(hash.result().toHex());
}
}  // namespace

QString BlindTestPanel::logDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(data).filePath(QStringLiteral("blind-tests"));
}

BlindTestPanel::BlindTestPanel(SEPlayer* player, SwitchModel* sixteenBit, const QByteArray& path, QWidget* parent,
                               BlindTest::Source source, const FileDigest* digest, ListeningRule::Clock clock)
    : QDialog(parent),
      player_(player),
      digest_(digest),
      switch_(sixteenBit),
      path_(path),
      source_(std::move(source)),
      test_(source_),
      rule_(std::move(clock)) {
  setWindowTitle(QStringLiteral("Blind test"));

  auto* layout = new QVBoxLayout(this);
  // The window grows with the result instead of cutting it off.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  buildSetup(layout);
  buildTrials(layout);
  buildResult(layout);

  connect(&ticker_, &QTimer::timeout, this, &BlindTestPanel::tick);
  ticker_.start(kTickMs);
  // B is the version chosen when the test starts; the switch's hold keeps it.
  if (switch_) connect(switch_.data(), &SwitchModel::versionChanged, this, &BlindTestPanel::showVersion);
  showVersion();
}

void BlindTestPanel::showVersion() {
  if (test_.state() == BlindTest::State::running) return;
  version_ = switch_ ? switch_->version() : ReducedVersion{};
  for (int i = 0; i < 3; ++i) {
    const QString text = QString::fromLatin1(kChoiceText[i]);
    choices_[i]->setText(i == 1 ? text.arg(version_.text()) : text);
  }
  refusal_.clear();
  if (!player_) {
    refusal_ = QStringLiteral("Open a file first: the test runs on the loaded file.");
  } else if (!version_.reduces(player_->wave->bitsInUse())) {
    refusal_ = QStringLiteral(
                   "This file can't be tested: its samples have no bits below the top %1,\n"
                   "so full resolution and %1 bits are identical.")
                   .arg(version_.bits);
  }
  if (mode_ == Mode::threshold) refusal_ = thresholdRefusal();
  // Whether the path carries the difference depends on what B keeps.
  if (verdict_) pathRule_ = judgeBlindPath(*verdict_, bitsOfB());
  refresh();
}

void BlindTestPanel::buildSetup(QVBoxLayout* layout) {
  const QString name = path_.isEmpty() ? QStringLiteral("none") : BlindTest::displayName(path_);
  layout->addWidget(new QLabel(QStringLiteral("File: %1").arg(name), this));
  // What the output path does to the difference, in the status bar's words.
  pathText_ = textLine(this, "path", true);
  layout->addWidget(pathText_);

  auto* setup = new QHBoxLayout;
  fixedSetup_ = new QWidget(this);
  auto* fixedRow = new QHBoxLayout(fixedSetup_);
  fixedRow->setContentsMargins(0, 0, 0, 0);
  auto* count = new QLabel(QStringLiteral("&Trials:"), this);
  fixedRow->addWidget(count);
  trials_ = new QSpinBox(this);
  trials_->setRange(0, kLargestTyped);
  trials_->setValue(BlindTest::kDefaultTrials);
  count->setBuddy(trials_);
  fixedRow->addWidget(trials_);
  practice_ = new QCheckBox(QStringLiteral("&Practice"), this);
  practice_->setFocusPolicy(Qt::TabFocus);
  practice_->setToolTip(QStringLiteral("A sighted run: the answer is shown after each trial and nothing is scored."));
  fixedRow->addWidget(practice_);
  setup->addWidget(fixedSetup_);
  start_ = new QPushButton(QStringLiteral("Start"), this);
  start_->setDefault(true);
  start_->setFocusPolicy(Qt::TabFocus);
  setup->addWidget(start_);
  setup->addStretch();
  layout->addLayout(setup);
  // After the fixed test's own controls, so that they come first in Tab's order.
  buildThreshold(layout, setup);
  connect(start_, &QPushButton::clicked, this, &BlindTestPanel::startTest);

  status_ = textLine(this, "status", true);
  QFont big = status_->font();
  big.setPixelSize(20);
  status_->setFont(big);
  layout->addWidget(status_);
  attempts_ = textLine(this, "attempts", true);
  layout->addWidget(attempts_);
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
    choices_[i] = keyButton(QString(), this);
    choices_[i]->setCheckable(true);
    choices->addWidget(choices_[i]);
    const auto c = static_cast<BlindTest::Choice>(i);
    bind(choices_[i], QKeySequence(kChoiceKeys[i]), [this, c] { choose(c); });
  }
  play_ = keyButton(QStringLiteral("Play from the beginning (Space)"), this);
  choices->addWidget(play_);
  layout->addLayout(choices);

  hint_ = textLine(this, "hint");
  layout->addWidget(hint_);
  auto* answers = new QHBoxLayout;
  answerA_ = keyButton(QStringLiteral("X is A (Q)"), this);
  answerB_ = keyButton(QStringLiteral("X is B (W)"), this);
  answers->addWidget(answerA_);
  answers->addWidget(answerB_);
  stop_ = keyButton(QStringLiteral("Stop test"), this);
  answers->addWidget(stop_);
  layout->addLayout(answers);

  bind(play_, QKeySequence(Qt::Key_Space), [this] { playFromStart(); });
  bind(answerA_, QKeySequence(Qt::Key_Q), [this] { answer(BlindTest::Version::A); });
  bind(answerB_, QKeySequence(Qt::Key_W), [this] { answer(BlindTest::Version::B); });
  connect(stop_, &QPushButton::clicked, this, &BlindTestPanel::stopTest);
}

void BlindTestPanel::buildResult(QVBoxLayout* layout) {
  notes_ = textLine(this, "notes", true);
  layout->addWidget(notes_);
  reveal_ = textLine(this, "reveal");
  layout->addWidget(reveal_);
  result_ = textLine(this, "result");
  QFont big = result_->font();
  big.setPixelSize(20);
  result_->setFont(big);
  layout->addWidget(result_);
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("track"));
  layout->addWidget(picture_);
  combined_ = textLine(this, "combined", true);
  layout->addWidget(combined_);
  log_ = textLine(this, "log");
  layout->addWidget(log_);

  auto* bottom = new QHBoxLayout;
  auto* keys = new QLabel(
      QStringLiteral("Keys: Enter starts (and, after the end, a new test); 1, 2, 3 play A, B, X\n"
                     "(switching at once); Space plays from the beginning; Q, W answer;\n"
                     "Alt+F, Alt+H the fixed or the threshold test; Alt+P practice;\n"
                     "Tab moves between the buttons; Esc closes."),
      this);
  bottom->addWidget(keys, 1);
  showLog_ = keyButton(QStringLiteral("Show log"), this);
  bottom->addWidget(showLog_);
  layout->addLayout(bottom);
  connect(showLog_, &QPushButton::clicked, this, &BlindTestPanel::showLog);
}

BlindTestPanel::~BlindTestPanel() { endTest(); }

void BlindTestPanel::outputJudged(const PathVerdict& verdict) {
  // The path sends only verdicts that say something new, but also the first
  // on an output found anew (one that is back), which may say what it said.
  if (anyRunning() && verdict_ && verdict_->data != verdict.data) {
    QStringList lines;
    for (const PathVerdict::Line& line : verdict.lines) lines << QString::fromStdString(line.text);
    const QString change = QStringLiteral("the output changed: ") + lines.join(QStringLiteral("; "));
    if (test_.running()) test_.note(change);
    if (stair_ && stair_->running()) stair_->note(change);
  }
  verdict_ = verdict;
  // A running test keeps the B it started with; so does its rule.
  pathRule_ = judgeBlindPath(verdict, bitsOfB());
  refresh();
}

void BlindTestPanel::outputJudging() {
  // A running test keeps the verdict it has until the new one says what changed.
  if (anyRunning()) return;
  verdict_.reset();
  pathRule_ = BlindPath{};
  refresh();
}

void BlindTestPanel::startTest() {
  if (mode_ == Mode::threshold) return startThreshold();
  const BlindTest::State state = test_.state();
  if (!refusal_.isEmpty() || state == BlindTest::State::running) return;
  if (!verdict_ || pathRule_.refused()) {
    refresh();
    return;
  }
  const int n = trials_->value();
  if (n < BlindTest::kMinTrials || n > BlindTest::kMaxTrials) {
    countMessage_ = QStringLiteral("A test has %1 to %2 trials: %3 is too %4. Set the number of trials, then Start.")
                        .arg(BlindTest::kMinTrials)
                        .arg(BlindTest::kMaxTrials)
                        .arg(n)
                        .arg(n < BlindTest::kMinTrials ? QStringLiteral("few") : QStringLiteral("many"));
    trials_->setFocus();
    trials_->selectAll();
    refresh();
    return;
  }
  countMessage_.clear();
  if (state != BlindTest::State::setup) {
    // A new test with the same settings: the last one is over and logged,
    // and the earlier tests read now are this one's.
    for (PendingLog& p : pending_) p.wantsEarlier = false;
    test_ = BlindTest(source_);
    logPath_.clear();
    logFailed_ = false;
    reveal_->clear();
  }
  test_.setTrials(n);
  test_.setPractice(practice_->isChecked());
  test_.setOutput(switch_ ? switch_->hold() : nullptr);
  emit switchLocked(true);
  deviceAtStart_ = deviceName();
  logFacts_ = BlindTest::Facts{};
  if (verdict_) logFacts_.outputDetails = pathDetails(*verdict_);
  logFacts_.pathWarning = pathRule_.text();
  test_.start();
  rule_.newTrial();
  if (player_) lastFrame_ = player_->framePosition.load();
  if (!test_.practice()) lookUpEarlierTests();
  // Each trial begins silent, so no sound carries over from before.
  pause();
  setFocus();
  refresh();
}

void BlindTestPanel::lookUpEarlierTests() {
  earlierWanted_ = true;
  earlier_.reset();
  earlierScan_ = {};
  QString sha;
  if (digest_) {
    const FileDigest::Result r = digest_->result();
    if (r.failed) {
      // Without the file's SHA-256 no earlier test can be told for its own.
      earlierWanted_ = false;
      earlier_ = EarlierAttempts::read(QString(), QString());
      logFacts_.earlierRead = true;
      logFacts_.earlier = *earlier_;
      return;
    }
    // Not there yet: tick() asks again.
    if (!r.done) return;
    sha = r.sha256;
  }
  earlierWanted_ = false;
  const QByteArray path = path_;
  const QString dir = logDirectory();
  // Late for a large file, the look-up may come after this test's own log.
  const QString own = QFileInfo(logPath_).fileName();
  earlierScan_ = std::async(std::launch::async, [sha, path, dir, own] {
                   return EarlierAttempts::read(dir, sha.isEmpty() ? sha256Of(path) : sha, own);
                 }).share();
}

void BlindTestPanel::choose(BlindTest::Choice c) {
  if (mode_ == Mode::threshold ? !(stair_ && stair_->select(c)) : !test_.select(c)) return;
  if (c == BlindTest::Choice::X) rule_.playedX();
  // The first choice of a trial starts the sound; later ones switch it in place.
  if (paused_) startSound();
  refresh();
}

void BlindTestPanel::playFromStart() {
  // Playing the choice again counts as one more listen to it.
  if (test_.running()) {
    test_.select(test_.selection());
    if (test_.selection() == BlindTest::Choice::X) rule_.playedX();
  } else if (stair_ && stair_->running()) {
    stair_->select(stair_->selection());
    if (stair_->selection() == BlindTest::Choice::X) rule_.playedX();
  }
  startSound();
}

void BlindTestPanel::startSound() {
  if (!player_) return;
  paused_ = false;
  lastFrame_ = player_->framePosition.load();
  // Through the main window's Play, so that anything it applies applies to A, B and X alike.
  emit playRequested();
}

void BlindTestPanel::tick() {
  if (player_ && anyRunning()) {
    // The sound heard is what the renderer has played: its position moves
    // only while the output runs and the sound hasn't ended. A restart or a
    // loop's wrap moves it back, and that tick's part goes uncounted.
    const int64_t frame = player_->framePosition.load();
    const int64_t moved = frame - lastFrame_;
    lastFrame_ = frame;
    const int rate = player_->wave->playRate;
    if (!paused_ && moved > 0 && rate > 0) {
      const qint64 ms = moved * 1000 / rate;
      if (test_.running()) test_.heard(ms);
      if (stair_ && stair_->running()) stair_->heard(ms);
      rule_.heard(ms);
    }
  }
  if (earlierWanted_) lookUpEarlierTests();
  if (earlierScan_.valid() && earlierScan_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    earlier_ = earlierScan_.get();
    earlierScan_ = {};
    logFacts_.earlierRead = true;
    logFacts_.earlier = *earlier_;
  }
  // Logs written before the file's digest or the earlier tests were known.
  const FileDigest::Result digest = digest_ ? digest_->result() : FileDigest::Result{};
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->facts.hashPending && digest_ && (digest.done || digest.failed)) {
      it->facts.hashPending = digest.failed;
      it->facts.sha256 = digest.sha256;
      it->facts.fileSize = digest.size;
    }
    if (it->wantsEarlier && earlier_) {
      it->wantsEarlier = false;
      it->facts.earlierRead = true;
      it->facts.earlier = *earlier_;
    }
    const bool hashComing = it->facts.hashPending && digest_ && !digest.done && !digest.failed;
    if (hashComing || it->wantsEarlier) {
      ++it;
      continue;
    }
    BlindLog::writeTo(it->path, it->test, it->facts);
    it = pending_.erase(it);
  }
  if (thresholdPending_ && stair_ && (digest.done || digest.failed)) {
    thresholdPending_ = false;
    thresholdFacts_.hashPending = digest.failed;
    thresholdFacts_.sha256 = digest.sha256;
    thresholdFacts_.fileSize = digest.size;
    stair_->writeLogTo(logPath_, thresholdFacts_, conditions_, QFileInfo(picturePath_).fileName());
  }
  refresh();
}

void BlindTestPanel::answer(BlindTest::Version v) {
  if (!anyRunning()) return;
  switch (rule_.check()) {
    case ListeningRule::Answer::tooSoon:
      // A bounce or a held key: the trial just answered keeps its answer.
      return;
    case ListeningRule::Answer::listenToXFirst:
      refresh();
      return;
    case ListeningRule::Answer::counts:
      break;
  }
  if (stair_ && stair_->running()) {
    if (!stair_->answer(v)) return;
    rule_.answered();
    rule_.newTrial();
    pause();
    if (!stair_->running()) endThreshold();
    refresh();
    return;
  }
  const bool practice = test_.practice();
  if (!test_.answer(v)) return;
  rule_.answered();
  rule_.newTrial();
  pause();
  if (practice) {
    const BlindTest::Trial& t = test_.results().back();
    reveal_->setText(QStringLiteral("Trial %1: X was %2, your answer %3 was %4.")
                         .arg(test_.answered())
                         .arg(versionText(t.x), versionText(t.answer),
                              t.correct() ? QStringLiteral("right") : QStringLiteral("wrong")));
  }
  if (!test_.running()) endTest();
  refresh();
}

void BlindTestPanel::stopTest() {
  if (!anyRunning()) return;
  pause();
  endTest();
  refresh();
}

QString BlindTestPanel::deviceName() const {
  if (!player_) return QString();
  const std::string& name = player_->outputUnit->openDevice();
  return name.empty() ? QStringLiteral("default") : QString::fromStdString(name);
}

void BlindTestPanel::pause() {
  if (!player_) return;
  player_->outputUnit->stop();
  paused_ = true;
}

void BlindTestPanel::showLog() {
  QDir().mkpath(logDirectory());
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(logDirectory()))) return;
  // No file manager to show it: the path itself, to copy.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Blind test logs"),
                  QStringLiteral("The log folder could not be opened here. The logs are in:\n%1")
                      .arg(logDirectory()) +
                      (logPath_.isEmpty() ? QString() : QStringLiteral("\n\nThis test's log:\n%1").arg(logPath_)),
                  QMessageBox::Ok, this);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void BlindTestPanel::endTest() {
  endThreshold();
  if (test_.state() == BlindTest::State::setup) return;
  if (test_.running()) test_.closeEarly();
  if (test_.logged() && logPath_.isEmpty() && !logFailed_ && player_) {
    // A device changed from the menu while the test ran is named as such.
    const QString device = deviceName();
    const QString devices =
        device == deviceAtStart_ ? device : QStringLiteral("%1, changed during the test to %2").arg(deviceAtStart_, device);
    const std::string driver = player_->outputUnit->driver();
    BlindTest::Facts facts = BlindTest::factsOf(
        path_, *player_->wave, driver.empty() ? QStringLiteral("none") : QString::fromStdString(driver), devices,
        digest_);
    facts.outputDetails = logFacts_.outputDetails;
    facts.pathWarning = logFacts_.pathWarning;
    facts.earlierRead = logFacts_.earlierRead;
    facts.earlier = logFacts_.earlier;
    facts.reduced = version_.text();
    // Written now, whatever is still to come: the program may end any moment.
    logPath_ = test_.writeLog(logDirectory(), facts);
    logFailed_ = logPath_.isEmpty();
    const bool earlierComing = !test_.practice() && !earlier_;
    if (!logFailed_ && ((facts.hashPending && digest_) || earlierComing)) {
      pending_.push_back({logPath_, test_, facts, earlierComing});
    }
  }
  test_.setOutput(nullptr);
  if (switch_) switch_->release();
  emit switchLocked(false);
}

void BlindTestPanel::playerChanged(SEPlayer* player) {
  if (player == player_) return;
  endTest();
  player_ = nullptr;
  delete this;
}

void BlindTestPanel::done(int result) {
  endTest();
  refresh();
  QDialog::done(result);
}

void BlindTestPanel::refresh() {
  const BlindTest::State state = test_.state();
  const bool running = state == BlindTest::State::running;
  const bool setup = state == BlindTest::State::setup;
  const bool pathKnown = verdict_.has_value();
  const bool mayStart = refusal_.isEmpty() && pathKnown && !pathRule_.refused();
  trials_->setEnabled(!running && refusal_.isEmpty());
  practice_->setEnabled(!running && refusal_.isEmpty());
  start_->setEnabled(!running && mayStart);
  start_->setText(setup ? QStringLiteral("Start") : QStringLiteral("New test"));
  const bool mayAnswer = running && rule_.check() == ListeningRule::Answer::counts;
  for (int i = 0; i < 3; ++i) {
    choices_[i]->setEnabled(running);
    // The button of the choice made is shown pressed, the same for X whatever X is.
    choices_[i]->setChecked(running && static_cast<int>(test_.selection()) == i);
  }
  play_->setEnabled(running);
  answerA_->setEnabled(mayAnswer);
  answerB_->setEnabled(mayAnswer);
  stop_->setEnabled(running);

  if (!refusal_.isEmpty()) {
    pathText_->clear();
  } else if (!pathKnown) {
    pathText_->setText(QStringLiteral("Output: finding out where the sound goes…"));
  } else {
    pathText_->setText(pathRule_.text());
  }
  if (!refusal_.isEmpty()) {
    status_->setText(refusal_);
  } else if (!running && pathKnown && pathRule_.refused()) {
    status_->setText(QStringLiteral("Choose an output that keeps more than %1 bits (Playback → Output device), then Start.")
                         .arg(version_.bits));
  } else if (!running && !countMessage_.isEmpty()) {
    status_->setText(countMessage_);
  } else if (setup) {
    status_->setText(pathKnown ? QStringLiteral("Set the number of trials, then Start.")
                               : QStringLiteral("Waiting for the output's verdict before the test can start."));
  } else if (running) {
    status_->setText(QStringLiteral("Trial %1 of %2").arg(test_.current()).arg(test_.trials()));
  } else {
    status_->setText(test_.practice() ? QStringLiteral("Practice over") : QStringLiteral("Test over"));
  }
  hint_->setText(running && !rule_.listened() ? QStringLiteral("Listen to X first") : QString());

  if (test_.practice() || setup) {
    attempts_->clear();
  } else if (earlier_) {
    const QString skipped = earlier_->skippedNote();
    attempts_->setText(skipped.isEmpty() ? earlier_->summary() : earlier_->summary() + QLatin1Char('\n') + skipped);
  } else {
    attempts_->setText(QStringLiteral("Reading your earlier tests of this file…"));
  }
  QStringList notes;
  for (const BlindTest::Note& n : test_.notes()) notes << QStringLiteral("Trial %1: %2").arg(n.trial).arg(n.text);
  notes_->setText(notes.join(QLatin1Char('\n')));
  result_->setText(running || setup ? QString() : test_.resultText());
  QString combined;
  if (!running && !setup && !test_.practice() && earlier_) {
    const EarlierAttempts::Combined c =
        earlier_->combined(state == BlindTest::State::finished, test_.correct(), test_.trials());
    if (c.tests >= 2) combined = EarlierAttempts::combinedText(c) + QLatin1Char('\n') + EarlierAttempts::caveat(c);
  }
  combined_->setText(combined);
  if (logFailed_) {
    log_->setText(QStringLiteral("The log could not be written in %1.").arg(logDirectory()));
  } else {
    log_->setText(logPath_.isEmpty() ? QString() : QStringLiteral("Log: ") + logPath_);
  }
  if (mode_ == Mode::threshold) refreshThreshold();
  fixedMode_->setEnabled(!anyRunning());
  thresholdMode_->setEnabled(!anyRunning());
  fixedSetup_->setVisible(mode_ == Mode::fixed);
  thresholdSetup_->setVisible(mode_ == Mode::threshold);
  // Empty lines take no room; the window fits what it shows.
  for (QLabel* label : {pathText_, attempts_, hint_, notes_, reveal_, result_, combined_, log_}) {
    label->setVisible(!label->text().isEmpty());
  }
  picture_->setVisible(mode_ == Mode::threshold && !picture_->pixmap().isNull());
}


void BlindTestPanel::buildThreshold(QVBoxLayout* layout, QHBoxLayout* setup) {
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
  layout->insertLayout(layout->indexOf(setup), modes);
  connect(fixedMode_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setMode(Mode::fixed);
  });
  connect(thresholdMode_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setMode(Mode::threshold);
  });

  thresholdSetup_ = new QWidget(this);
  auto* row = new QHBoxLayout(thresholdSetup_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* from = new QLabel(QStringLiteral("&Start at:"), thresholdSetup_);
  row->addWidget(from);
  startDepth_ = new QSpinBox(thresholdSetup_);
  startDepth_->setRange(Staircase::kBottom, std::max(thresholdTop(), Staircase::kBottom));
  startDepth_->setValue(std::min(Staircase::kDefaultStart, startDepth_->maximum()));
  startDepth_->setSuffix(QStringLiteral(" bits"));
  from->setBuddy(startDepth_);
  row->addWidget(startDepth_);
  auto* how = new QLabel(QStringLiteral("&Method:"), thresholdSetup_);
  row->addWidget(how);
  method_ = new QComboBox(thresholdSetup_);
  method_->addItem(QStringLiteral("Truncate"), static_cast<int>(ReducedVersion::Method::truncate));
  method_->addItem(QStringLiteral("TPDF dither"), static_cast<int>(ReducedVersion::Method::tpdf));
  // The method the switch plays, unless chosen here.
  if (switch_ && switch_->version().method == ReducedVersion::Method::tpdf) method_->setCurrentIndex(1);
  how->setBuddy(method_);
  row->addWidget(method_);
  thresholdSetup_->setVisible(false);
  setup->insertWidget(setup->indexOf(fixedSetup_) + 1, thresholdSetup_);
}

void BlindTestPanel::setMode(Mode mode) {
  if (anyRunning() || mode == mode_) return;
  mode_ = mode;
  (mode == Mode::fixed ? fixedMode_ : thresholdMode_)->setChecked(true);
  countMessage_.clear();
  // The last log shown was the other test's; this one writes its own.
  logPath_.clear();
  logFailed_ = false;
  // The refusal, B's text and the path's rule follow what B is in this test.
  showVersion();
}

int BlindTestPanel::thresholdTop() const {
  return player_ ? Staircase::topFor(player_->wave->bitsInUse()) : Staircase::kBottom;
}

QString BlindTestPanel::thresholdRefusal() const {
  if (!player_) return QStringLiteral("Open a file first: the test runs on the loaded file.");
  const int inUse = player_->wave->bitsInUse();
  if (Staircase::testable(inUse)) return QString();
  return QStringLiteral(
             "No threshold can be found on this file: it uses only %1 bits,\n"
             "which leaves too little room above the %2 bits where the search ends.")
      .arg(inUse)
      .arg(Staircase::kBottom);
}

void BlindTestPanel::startThreshold() {
  if (!refusal_.isEmpty() || anyRunning()) return;
  if (!verdict_ || pathRule_.refused()) {
    refresh();
    return;
  }
  if (stair_) {
    // A new test with the same settings; the last one is over and logged.
    logPath_.clear();
    logFailed_ = false;
    picturePath_.clear();
    picture_->clear();
  }
  thresholdLogged_ = false;
  thresholdPending_ = false;
  const auto method = static_cast<ReducedVersion::Method>(method_->currentData().toInt());
  std::atomic<bool>* flag = switch_ ? switch_->hold() : nullptr;
  QPointer<SwitchModel> model = switch_;
  // B at the trial's depth, through the switch's hold: the renderer reads
  // the depth and the flag every frame, so a choice acts from the next one.
  stair_ = std::make_unique<Staircase>(thresholdTop(), source_, [model, flag, method](bool reduced, int depth) {
    if (model) model->setHeldVersion(ReducedVersion{depth, method});
    if (flag) flag->store(reduced);
  });
  stair_->setStart(startDepth_->value());
  stair_->setMethod(method);
  emit switchLocked(true);
  deviceAtStart_ = deviceName();
  logFacts_ = BlindTest::Facts{};
  if (verdict_) logFacts_.outputDetails = pathDetails(*verdict_);
  logFacts_.pathWarning = pathRule_.text();
  // What the threshold depends on besides the file, as it was at the start.
  conditions_ = Staircase::Conditions{};
  if (player_) {
    conditions_.volume = player_->outputUnit->volume();
    conditions_.loopOn = player_->loopOn.load();
    const uint64_t range = player_->loopRange.load();
    conditions_.loopFirst = static_cast<int64_t>(range >> 32);
    conditions_.loopEnd = static_cast<int64_t>(range & 0xFFFFFFFFu);
    conditions_.sampleRate = player_->wave->playRate;
    conditions_.bitsInUse = player_->wave->bitsInUse();
  }
  stair_->start();
  rule_.newTrial();
  if (player_) lastFrame_ = player_->framePosition.load();
  pause();
  setFocus();
  refresh();
}

void BlindTestPanel::endThreshold() {
  if (!stair_ || stair_->state() == Staircase::State::setup || thresholdLogged_) return;
  if (stair_->running()) stair_->closeEarly();
  thresholdLogged_ = true;
  if (player_) {
    const QString device = deviceName();
    const QString devices =
        device == deviceAtStart_ ? device : QStringLiteral("%1, changed during the test to %2").arg(deviceAtStart_, device);
    const std::string driver = player_->outputUnit->driver();
    thresholdFacts_ = BlindTest::factsOf(
        path_, *player_->wave, driver.empty() ? QStringLiteral("none") : QString::fromStdString(driver), devices,
        digest_);
    thresholdFacts_.outputDetails = logFacts_.outputDetails;
    thresholdFacts_.pathWarning = logFacts_.pathWarning;
    const double volume = player_->outputUnit->volume();
    if (volume != conditions_.volume) conditions_.volumeAtEnd = volume;
    const Staircase& s = *stair_;
    logPath_ = s.writeLog(logDirectory(), thresholdFacts_, conditions_,
                          [&s](const QString& png) { return StaircasePicture(s).save(png); });
    logFailed_ = logPath_.isEmpty();
    if (!logFailed_) {
      const QString png = logPath_.left(logPath_.size() - 4) + QStringLiteral(".png");
      if (QFileInfo::exists(png)) picturePath_ = png;
      thresholdPending_ = thresholdFacts_.hashPending && digest_;
    }
  }
  picture_->setPixmap(QPixmap::fromImage(StaircasePicture(*stair_).image()));
  if (switch_) switch_->release();
  emit switchLocked(false);
}

void BlindTestPanel::refreshThreshold() {
  const bool runningNow = stair_ && stair_->running();
  const bool over = stair_ && !runningNow && stair_->state() != Staircase::State::setup;
  const bool mayStart = refusal_.isEmpty() && verdict_.has_value() && !pathRule_.refused();
  startDepth_->setEnabled(!runningNow && refusal_.isEmpty());
  method_->setEnabled(!runningNow && refusal_.isEmpty());
  start_->setEnabled(!runningNow && mayStart);
  start_->setText(over ? QStringLiteral("New test") : QStringLiteral("Start"));
  const bool mayAnswer = runningNow && rule_.check() == ListeningRule::Answer::counts;
  const QString method = method_->currentText();
  choices_[1]->setText(QStringLiteral("B: fewer bits, %1 (2)").arg(method));
  for (int i = 0; i < 3; ++i) {
    choices_[i]->setEnabled(runningNow);
    choices_[i]->setChecked(runningNow && static_cast<int>(stair_->selection()) == i);
  }
  play_->setEnabled(runningNow);
  answerA_->setEnabled(mayAnswer);
  answerB_->setEnabled(mayAnswer);
  stop_->setEnabled(runningNow);
  if (!refusal_.isEmpty()) {
    status_->setText(refusal_);
  } else if (!runningNow && verdict_ && pathRule_.refused()) {
    status_->setText(QStringLiteral("Choose an output that keeps more than %1 bits (Playback → Output device), then Start.")
                         .arg(bitsOfB()));
  } else if (runningNow) {
    // N stays hidden: it would tell whether the last answers were right.
    status_->setText(QStringLiteral("Trial %1").arg(stair_->results().size() + 1));
  } else if (over) {
    status_->setText(QStringLiteral("Test over"));
  } else {
    status_->setText(verdict_ ? QStringLiteral("Set the start and the method, then Start.")
                              : QStringLiteral("Waiting for the output's verdict before the test can start."));
  }
  hint_->setText(runningNow && !rule_.listened() ? QStringLiteral("Listen to X first") : QString());
  attempts_->clear();
  QStringList notes;
  if (stair_) {
    for (const Staircase::Note& n : stair_->notes()) notes << QStringLiteral("Trial %1: %2").arg(n.trial).arg(n.text);
  }
  notes_->setText(notes.join(QLatin1Char('\n')));
  reveal_->clear();
  combined_->clear();
  result_->setText(over ? stair_->resultText() : QString());
  result_->setWordWrap(true);
  result_->setFixedWidth(StaircasePicture::kWidth);
}
