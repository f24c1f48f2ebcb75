// SPDX-License-Identifier: MIT
#include "BlindTestController.h"

#include "AnalysisText.h"

#include "Playback.h"
#include "PsiThreshold.h"
#include "Retirement.h"
#include "ThresholdPicture.h"
#include "SwitchModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {
// How often the sound heard is counted and the threads' findings are taken.
constexpr int kTickMs = 100;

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

const QString kNoFile = QStringLiteral("Open a file first: the test runs on the loaded file.");
}  // namespace

BlindTestController::Procedure BlindTestController::psi() {
  return [](int top, AbxTest::Source source, ThresholdTest::Output output) -> std::unique_ptr<ThresholdTest> {
    return std::make_unique<PsiThreshold>(top, std::move(source), std::move(output));
  };
}

QString BlindTestController::logDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(data).filePath(QStringLiteral("blind-tests"));
}

BlindTestController::BlindTestController(Playback* playback, SwitchModel* sixteenBit, AbxTest::Source source,
                                         ListeningRule::Clock clock, QObject* parent)
    : QObject(parent),
      playback_(playback),
      player_(playback ? playback->player() : nullptr),
      digest_(playback ? playback->digest() : nullptr),
      switch_(sixteenBit),
      path_(playback ? playback->path() : QByteArray()),
      source_(std::move(source)),
      test_(source_),
      rule_(std::move(clock)) {
  connect(&ticker_, &QTimer::timeout, this, &BlindTestController::tick);
  ticker_.start(kTickMs);
  // B is the version chosen when the test starts; the switch's hold keeps it.
  if (switch_) connect(switch_.data(), &SwitchModel::versionChanged, this, &BlindTestController::followVersion);
  // A test of B with a rate waits until that B is made.
  if (playback) {
    connect(playback, &Playback::makingB, this, [this](double fraction) {
      if (fraction < 0) followVersion();
    });
  }
  followVersion();
}

BlindTestController::~BlindTestController() {
  end();
  // The last holder of an async result waits for its thread: not this one.
  if (earlierScan_.valid()) retirement::release(std::move(earlierScan_));
}

bool BlindTestController::hasSound() const { return player_ && playback_ && playback_->player() == player_; }

QString BlindTestController::fileName() const {
  return path_.isEmpty() ? QStringLiteral("none") : BlindLog::displayName(path_);
}

int BlindTestController::thresholdTop() const {
  return hasSound() ? ThresholdTest::topFor(playback_->sound()->bitsInUse()) : ThresholdTest::kBottom;
}

QString BlindTestController::thresholdLength() const {
  double passage = 0.0;
  if (hasSound() && playback_->playRate() > 0) {
    const auto [first, end] = playback_->loopRange();
    const int64_t frames = playback_->loopOn() ? end - first : playback_->sound()->playFrames;
    passage = static_cast<double>(frames) / playback_->playRate();
  }
  // A test that never starts: it only says what one would take.
  return procedure_(thresholdTop(), source_, {})->lengthText(passage);
}

const AbxTest* BlindTestController::current() const {
  if (mode_ == Mode::threshold) return threshold_.get();
  return &test_;
}

AbxTest* BlindTestController::running() {
  if (test_.running()) return &test_;
  if (threshold_ && threshold_->running()) return threshold_.get();
  return nullptr;
}

void BlindTestController::followVersion() {
  if (test_.running()) return;
  // What the switch plays for this sound: a file at or below a version's rate gets its depth alone.
  version_ = switch_ ? switch_->playing() : ReducedVersion{};
  refusal_.clear();
  const int inUse = hasSound() ? playback_->sound()->bitsInUse() : 0;
  const int32_t rate = hasSound() ? playback_->sound()->playRate : 0;
  if (!hasSound()) {
    refusal_ = kNoFile;
  } else if (mode_ == Mode::threshold) {
    if (version_.changesRate(rate)) {
      refusal_ = QStringLiteral(
          "The threshold test runs over the depth at the file's own rate:\n"
          "choose a version without a rate for it.");
    } else if (!ThresholdTest::testable(inUse)) {
      refusal_ = QStringLiteral(
                     "No threshold can be found on this file: it uses only %1 bits,\n"
                     "which leaves too little room above the %2 bits where the search ends.")
                     .arg(inUse)
                     .arg(ThresholdTest::kBottom);
    }
  } else if (!playback_->bReady()) {
    refusal_ = QStringLiteral("B is still being made: the test can start once it is there.");
  } else if (!version_.changesRate(rate) && !version_.reduces(inUse)) {
    refusal_ = QStringLiteral(
                   "This file can't be tested: its samples have no bits below the top %1,\n"
                   "so full resolution and %1 bits are identical.")
                   .arg(version_.bits);
  }
  // Whether the path carries the difference depends on what B keeps.
  if (verdict_) pathRule_ = judgePath(*verdict_);
  emit changed();
}

QString BlindTestController::bText() const { return version_.text(hasSound() ? playback_->sound()->bitsPerSample : 24); }

BlindPath BlindTestController::judgePath(const PathVerdict& verdict) const {
  if (mode_ == Mode::threshold || !hasSound()) return judgeBlindPath(verdict, bitsOfB());
  return judgeBlindPath(verdict, version_, playback_->sound()->playRate);
}

bool BlindTestController::setMode(Mode mode) {
  if (anyRunning() || mode == mode_) return false;
  mode_ = mode;
  // The last log shown was the other test's; this one writes its own.
  logPath_.clear();
  logFailed_ = false;
  // The refusal and the path's rule follow what B is in this test.
  followVersion();
  return true;
}

void BlindTestController::outputJudged(const PathVerdict& verdict) {
  // The path sends only verdicts that say something new, but also the first
  // on an output found anew (one that is back), which may say what it said.
  if (anyRunning() && verdict_ && verdict_->data != verdict.data) {
    QStringList lines;
    for (const PathVerdict::Line& line : verdict.lines) lines << QString::fromStdString(line.text);
    running()->note(QStringLiteral("the output changed: ") + lines.join(QStringLiteral("; ")));
  }
  verdict_ = verdict;
  // A running test keeps the B it started with; so does its rule.
  pathRule_ = judgePath(verdict);
  emit changed();
}

void BlindTestController::outputJudging() {
  // A running test keeps the verdict it has until the new one says what changed.
  if (anyRunning()) return;
  verdict_.reset();
  pathRule_ = BlindPath{};
  emit changed();
}

void BlindTestController::setAnalysis(const AnalysisFacts* facts) {
  // A running test keeps the facts of the sound it started on.
  if (anyRunning() && analysis_) return;
  analysis_.reset();
  if (facts) analysis_ = *facts;
  emit changed();
}

QString BlindTestController::analysisWarning() const {
  if (!analysis_) return {};
  AnalysisFacts f = *analysis_;
  f.reducedVersion.bits = bitsOfB();
  return AnalysisText::blindTestWarning(f);
}

void BlindTestController::noteStart() {
  emit switchLocked(true);
  const std::string device = hasSound() ? playback_->deviceName() : std::string();
  deviceAtStart_ = !hasSound() ? QString() : device.empty() ? QStringLiteral("default") : QString::fromStdString(device);
  startFacts_ = BlindLog::Facts{};
  if (verdict_) startFacts_.outputDetails = pathDetails(*verdict_);
  startFacts_.pathWarning = pathRule_.text();
}

bool BlindTestController::startFixed(int trials, bool practice) {
  if (!refusal_.isEmpty() || anyRunning() || !mayStart()) return false;
  if (test_.state() != AbxTest::State::setup) {
    // A new test with the same settings: the last one is over and logged,
    // and the earlier tests read now are this one's.
    for (PendingLog& p : pending_) p.wantsEarlier = false;
    test_ = BlindTest(source_);
    logPath_.clear();
    logFailed_ = false;
  }
  test_.setTrials(trials);
  test_.setPractice(practice);
  test_.setOutput(switch_ ? switch_->hold() : nullptr);
  noteStart();
  test_.start();
  rule_.newTrial();
  if (hasSound()) lastFrame_ = playback_->framePosition();
  if (!test_.practice()) lookUpEarlierTests();
  // Each trial begins silent, so no sound carries over from before.
  pause();
  emit changed();
  return true;
}

bool BlindTestController::startThreshold(ReducedVersion::Method method) {
  if (!refusal_.isEmpty() || anyRunning() || !mayStart()) return false;
  if (threshold_) {
    // A new test with the same settings; the last one is over and logged.
    logPath_.clear();
    logFailed_ = false;
    picturePath_.clear();
    picture_ = QImage();
  }
  thresholdLogged_ = false;
  thresholdPending_ = false;
  std::atomic<bool>* flag = switch_ ? switch_->hold() : nullptr;
  QPointer<SwitchModel> model = switch_;
  // B at the trial's depth, through the switch's hold: the renderer reads
  // the depth and the flag every frame, so a choice acts from the next one.
  threshold_ = procedure_(thresholdTop(), source_, [model, flag, method](bool reduced, int depth) {
    if (model) model->setHeldVersion(ReducedVersion{depth, method});
    if (flag) flag->store(reduced);
  });
  threshold_->setMethod(method);
  noteStart();
  // What the threshold depends on besides the file, as it was at the start.
  conditions_ = ThresholdLog::Conditions{};
  if (hasSound()) {
    conditions_.volume = playback_->volume();
    conditions_.loopOn = playback_->loopOn();
    std::tie(conditions_.loopFirst, conditions_.loopEnd) = playback_->loopRange();
    conditions_.sampleRate = playback_->playRate();
    conditions_.bitsInUse = playback_->sound()->bitsInUse();
  }
  threshold_->start();
  rule_.newTrial();
  if (hasSound()) lastFrame_ = playback_->framePosition();
  pause();
  emit changed();
  return true;
}

void BlindTestController::choose(AbxTest::Choice c) {
  AbxTest* test = mode_ == Mode::threshold ? static_cast<AbxTest*>(threshold_.get()) : &test_;
  if (!test || !test->select(c)) return;
  if (c == AbxTest::Choice::X) rule_.playedX();
  // The first choice of a trial starts the sound; later ones switch it in place.
  if (paused_) startSound();
  emit changed();
}

void BlindTestController::playFromStart() {
  // Playing the choice again counts as one more listen to it.
  if (AbxTest* test = running()) {
    test->select(test->selection());
    if (test->selection() == AbxTest::Choice::X) rule_.playedX();
  }
  startSound();
}

void BlindTestController::startSound() {
  if (!hasSound()) return;
  paused_ = false;
  lastFrame_ = playback_->framePosition();
  // Through the main window's Play, so that anything it applies applies to A, B and X alike.
  emit playRequested();
}

void BlindTestController::pause() {
  if (!hasSound()) return;
  playback_->stopOutput();
  paused_ = true;
}

void BlindTestController::answer(AbxTest::Version v) {
  AbxTest* test = running();
  if (!test) return;
  switch (rule_.check()) {
    case ListeningRule::Answer::tooSoon:
      // A bounce or a held key: the trial just answered keeps its answer.
      return;
    case ListeningRule::Answer::listenToXFirst:
      emit changed();
      return;
    case ListeningRule::Answer::counts:
      break;
  }
  if (!test->answer(v)) return;
  rule_.answered();
  rule_.newTrial();
  pause();
  if (test == &test_) emit fixedAnswered(test_.results().back());
  if (!test->running()) end();
  emit changed();
}

void BlindTestController::stop() {
  if (!anyRunning()) return;
  pause();
  end();
  emit changed();
}

void BlindTestController::end() {
  endThreshold();
  endFixed();
}

BlindLog::Facts BlindTestController::endFacts() const {
  // A device changed from the menu while the test ran is named as such.
  const std::string name = playback_->deviceName();
  const QString device = name.empty() ? QStringLiteral("default") : QString::fromStdString(name);
  const QString devices =
      device == deviceAtStart_ ? device : QStringLiteral("%1, changed during the test to %2").arg(deviceAtStart_, device);
  const std::string driver = playback_->driverName();
  BlindLog::Facts facts = BlindLog::factsOf(
      path_, *playback_->sound(), driver.empty() ? QStringLiteral("none") : QString::fromStdString(driver), devices,
      digest_);
  facts.outputDetails = startFacts_.outputDetails;
  facts.pathWarning = startFacts_.pathWarning;
  if (analysis_) facts.analysis = AnalysisText::logLines(*analysis_);
  return facts;
}

void BlindTestController::endFixed() {
  if (test_.state() == AbxTest::State::setup) return;
  if (test_.running()) test_.closeEarly();
  if (test_.logged() && logPath_.isEmpty() && !logFailed_ && hasSound()) {
    BlindLog::Facts facts = endFacts();
    facts.earlierRead = startFacts_.earlierRead;
    facts.earlier = startFacts_.earlier;
    facts.reduced = bText();
    // Written now, whatever is still to come: the program may end any moment.
    logPath_ = BlindLog::write(logDirectory(), test_, facts);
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

void BlindTestController::endThreshold() {
  if (!threshold_ || threshold_->state() == AbxTest::State::setup || thresholdLogged_) return;
  if (threshold_->running()) threshold_->closeEarly();
  thresholdLogged_ = true;
  if (hasSound()) {
    thresholdFacts_ = endFacts();
    const double volume = playback_->volume();
    if (volume != conditions_.volume) conditions_.volumeAtEnd = volume;
    const ThresholdTest& t = *threshold_;
    logPath_ = ThresholdLog::write(logDirectory(), t, thresholdFacts_, conditions_,
                                   [&t](const QString& png) { return ThresholdPicture(t).save(png); });
    logFailed_ = logPath_.isEmpty();
    if (!logFailed_) {
      const QString png = logPath_.left(logPath_.size() - 4) + QStringLiteral(".png");
      if (QFileInfo::exists(png)) picturePath_ = png;
      thresholdPending_ = thresholdFacts_.hashPending && digest_;
    }
  }
  picture_ = ThresholdPicture(*threshold_).image();
  if (switch_) switch_->release();
  emit switchLocked(false);
}

void BlindTestController::tick() {
  countHeard();
  if (earlierWanted_) lookUpEarlierTests();
  takeEarlierTests();
  rewritePending();
  emit changed();
}

void BlindTestController::countHeard() {
  if (!hasSound() || !anyRunning()) return;
  // The sound heard is what the renderer has played: its position moves
  // only while the output runs and the sound hasn't ended. A restart or a
  // loop's wrap moves it back, and that tick's part goes uncounted.
  const int64_t frame = playback_->framePosition();
  const int64_t moved = frame - lastFrame_;
  lastFrame_ = frame;
  const int rate = playback_->playRate();
  if (paused_ || moved <= 0 || rate <= 0) return;
  const qint64 ms = moved * 1000 / rate;
  running()->heard(ms);
  rule_.heard(ms);
}

void BlindTestController::lookUpEarlierTests() {
  earlierWanted_ = true;
  earlier_.reset();
  if (earlierScan_.valid()) retirement::release(std::move(earlierScan_));
  QString sha;
  if (digest_) {
    const FileDigest::Result r = digest_->result();
    if (r.failed) {
      // Without the file's SHA-256 no earlier test can be told for its own.
      earlierWanted_ = false;
      earlier_ = EarlierAttempts::read(QString(), QString());
      startFacts_.earlierRead = true;
      startFacts_.earlier = *earlier_;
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

void BlindTestController::takeEarlierTests() {
  if (!earlierScan_.valid() || earlierScan_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  earlier_ = earlierScan_.get();
  earlierScan_ = {};
  startFacts_.earlierRead = true;
  startFacts_.earlier = *earlier_;
}

void BlindTestController::rewritePending() {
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
  if (thresholdPending_ && threshold_ && (digest.done || digest.failed)) {
    thresholdPending_ = false;
    thresholdFacts_.hashPending = digest.failed;
    thresholdFacts_.sha256 = digest.sha256;
    thresholdFacts_.fileSize = digest.size;
    ThresholdLog::writeTo(logPath_, *threshold_, thresholdFacts_, conditions_, QFileInfo(picturePath_).fileName());
  }
}
