// SPDX-License-Identifier: MIT
#include "BlindTestPanel.h"

#include "SEPlayer.h"
#include "SwitchModel.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace {
// B's text names the reduced version: "B: 16 bits, TPDF dither (2)".
const char* const kChoiceText[3] = {"A: full resolution (1)", "B: %1 (2)", "X: ? (3)"};
const Qt::Key kChoiceKeys[3] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};

QPushButton* keyButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Space belongs to Play: no button may take it as a click.
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  return b;
}

QString versionText(BlindTest::Version v) {
  return v == BlindTest::Version::A ? QStringLiteral("A") : QStringLiteral("B");
}
}  // namespace

QString BlindTestPanel::logDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(data).filePath(QStringLiteral("blind-tests"));
}

BlindTestPanel::BlindTestPanel(SEPlayer* player, SwitchModel* sixteenBit, const QByteArray& path, QWidget* parent,
                               BlindTest::Source source, const FileDigest* digest)
    : QDialog(parent), player_(player), digest_(digest), switch_(sixteenBit), path_(path), test_(std::move(source)) {
  setWindowTitle(QStringLiteral("Blind test"));

  auto* layout = new QVBoxLayout(this);
  // The window grows with the result instead of cutting it off.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  const QString name = path.isEmpty() ? QStringLiteral("none") : BlindTest::displayName(path);
  layout->addWidget(new QLabel(QStringLiteral("File: %1").arg(name), this));

  auto* setup = new QHBoxLayout;
  setup->addWidget(new QLabel(QStringLiteral("Trials:"), this));
  trials_ = new QSpinBox(this);
  trials_->setRange(BlindTest::kMinTrials, BlindTest::kMaxTrials);
  trials_->setValue(BlindTest::kDefaultTrials);
  setup->addWidget(trials_);
  practice_ = new QCheckBox(QStringLiteral("Practice"), this);
  practice_->setToolTip(QStringLiteral("A sighted run: the answer is shown after each trial and nothing is scored."));
  setup->addWidget(practice_);
  start_ = new QPushButton(QStringLiteral("Start"), this);
  start_->setDefault(true);
  setup->addWidget(start_);
  setup->addStretch();
  layout->addLayout(setup);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  QFont big = status_->font();
  big.setPixelSize(20);
  status_->setFont(big);
  layout->addWidget(status_);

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

  auto* answers = new QHBoxLayout;
  answerA_ = keyButton(QStringLiteral("X is A (Q)"), this);
  answerB_ = keyButton(QStringLiteral("X is B (W)"), this);
  answers->addWidget(answerA_);
  answers->addWidget(answerB_);
  stop_ = keyButton(QStringLiteral("Stop test"), this);
  answers->addWidget(stop_);
  layout->addLayout(answers);

  reveal_ = new QLabel(this);
  reveal_->setObjectName(QStringLiteral("reveal"));
  layout->addWidget(reveal_);
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("result"));
  result_->setFont(big);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(result_);
  log_ = new QLabel(this);
  log_->setObjectName(QStringLiteral("log"));
  log_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(log_);

  auto* bottom = new QHBoxLayout;
  auto* keys = new QLabel(
      QStringLiteral("Keys: Enter starts; 1, 2, 3 play A, B, X (switching at once);\n"
                     "Space plays from the beginning; Q, W answer; Esc closes."),
      this);
  bottom->addWidget(keys, 1);
  showLog_ = keyButton(QStringLiteral("Show log"), this);
  bottom->addWidget(showLog_);
  layout->addLayout(bottom);

  bind(play_, QKeySequence(Qt::Key_Space), [this] { playFromStart(); });
  bind(answerA_, QKeySequence(Qt::Key_Q), [this] { answer(BlindTest::Version::A); });
  bind(answerB_, QKeySequence(Qt::Key_W), [this] { answer(BlindTest::Version::B); });
  connect(start_, &QPushButton::clicked, this, &BlindTestPanel::startTest);
  connect(showLog_, &QPushButton::clicked, this, &BlindTestPanel::showLog);
  connect(stop_, &QPushButton::clicked, this, &BlindTestPanel::stopTest);
  // B is the version chosen when the test starts; the switch's hold keeps it.
  if (switch_) connect(switch_.data(), &SwitchModel::versionChanged, this, &BlindTestPanel::showVersion);

  showVersion();
}

void BlindTestPanel::showVersion() {
  if (test_.state() != BlindTest::State::setup) return;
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
  refresh();
}

BlindTestPanel::~BlindTestPanel() { endTest(); }

void BlindTestPanel::startTest() {
  if (!refusal_.isEmpty() || test_.state() != BlindTest::State::setup) return;
  test_.setTrials(trials_->value());
  test_.setPractice(practice_->isChecked());
  test_.setOutput(switch_ ? switch_->hold() : nullptr);
  emit switchLocked(true);
  deviceAtStart_ = deviceName();
  test_.start();
  // Each trial begins silent, so no sound carries over from before.
  pause();
  setFocus();
  refresh();
}

void BlindTestPanel::choose(BlindTest::Choice c) {
  if (!test_.select(c)) return;
  // The first choice of a trial starts the sound; later ones switch it in place.
  if (paused_) startSound();
  refresh();
}

void BlindTestPanel::playFromStart() {
  // Playing the choice again counts as one more listen to it.
  if (test_.running()) test_.select(test_.selection());
  startSound();
}

void BlindTestPanel::startSound() {
  if (!player_) return;
  paused_ = false;
  // Through the main window's Play, so that anything it applies applies to A, B and X alike.
  emit playRequested();
}

void BlindTestPanel::answer(BlindTest::Version v) {
  const bool practice = test_.practice();
  if (!test_.answer(v)) return;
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
  if (!test_.running()) return;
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
  QDesktopServices::openUrl(QUrl::fromLocalFile(logDirectory()));
}

void BlindTestPanel::endTest() {
  if (test_.state() == BlindTest::State::setup) return;
  if (test_.running()) test_.closeEarly();
  if (test_.logged() && logPath_.isEmpty() && !logFailed_ && player_) {
    // A device changed from the menu while the test ran is named as such.
    const QString device = deviceName();
    const QString devices =
        device == deviceAtStart_ ? device : QStringLiteral("%1, changed during the test to %2").arg(deviceAtStart_, device);
    const std::string driver = player_->outputUnit->driver();
    logFacts_ = BlindTest::factsOf(path_, *player_->wave,
                                   driver.empty() ? QStringLiteral("none") : QString::fromStdString(driver), devices,
                                   digest_);
    logFacts_.reduced = version_.text();
    logPath_ = test_.writeLog(logDirectory(), logFacts_);
    logFailed_ = logPath_.isEmpty();
    if (!logFailed_ && logFacts_.hashPending && digest_) awaitDigest();
  }
  test_.setOutput(nullptr);
  if (switch_) switch_->release();
  emit switchLocked(false);
}

void BlindTestPanel::awaitDigest() {
  // The log is written at once and completed when the hash is there, so the
  // window never waits for a large file to be read again.
  digestWait_ = new QTimer(this);
  digestWait_->setInterval(kDigestPollMs);
  connect(digestWait_, &QTimer::timeout, this, [this] {
    if (!digest_) return digestWait_->stop();
    const FileDigest::Result r = digest_->result();
    if (!r.done && !r.failed) return;
    digestWait_->stop();
    logFacts_.hashPending = r.failed;
    logFacts_.sha256 = r.sha256;
    logFacts_.fileSize = r.size;
    BlindLog::writeTo(logPath_, test_, logFacts_);
  });
  digestWait_->start();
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
  trials_->setEnabled(setup && refusal_.isEmpty());
  practice_->setEnabled(setup && refusal_.isEmpty());
  start_->setEnabled(setup && refusal_.isEmpty());
  for (int i = 0; i < 3; ++i) {
    choices_[i]->setEnabled(running);
    // The button of the choice made is shown pressed, the same for X whatever X is.
    choices_[i]->setChecked(running && static_cast<int>(test_.selection()) == i);
  }
  answerA_->setEnabled(running);
  answerB_->setEnabled(running);
  stop_->setEnabled(running);
  if (!refusal_.isEmpty()) {
    status_->setText(refusal_);
  } else if (setup) {
    status_->setText(QStringLiteral("Set the number of trials, then Start."));
  } else if (running) {
    status_->setText(QStringLiteral("Trial %1 of %2").arg(test_.current()).arg(test_.trials()));
  } else {
    status_->setText(test_.practice() ? QStringLiteral("Practice over") : QStringLiteral("Test over"));
  }
  result_->setText(running || setup ? QString() : test_.resultText());
  if (logFailed_) {
    log_->setText(QStringLiteral("The log could not be written in %1.").arg(logDirectory()));
  } else {
    log_->setText(logPath_.isEmpty() ? QString() : QStringLiteral("Log: ") + logPath_);
  }
  // Empty lines take no room; the window fits what it shows.
  for (QLabel* label : {reveal_, result_, log_}) label->setVisible(!label->text().isEmpty());
}
