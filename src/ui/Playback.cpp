// SPDX-License-Identifier: MIT
#include "Playback.h"

#include "ErrAlert.h"
#include "PlayRate.h"
#include "Retirement.h"
#include "SEPlayer.h"
#include "VolumeModel.h"

#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>

void tellRefusal(const QByteArray& path, const WavProblem& problem) {
  // The path tells which file was refused (the window may still name the one
  // before), and the detail what can be done about it.
  std::string details = QFile::decodeName(path).toStdString();
  details += "\n" + wavPlainText(problem);
  const std::string detail = wavDetailText(problem);
  if (!detail.empty()) details += "\n" + detail;
  ErrAlert::alert("エラー", wavAlertText(problem), details);
  const std::string line = wavConsoleText(problem);
  std::fputs(line.c_str(), stdout);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::unique_ptr<wav> openOrTell(const QByteArray& path) {
  WavProblem problem;
  std::unique_ptr<wav> sound = loadSound(path.constData(), problem);
  if (!sound) tellRefusal(path, problem);
  return sound;
}

std::unique_ptr<wav> openOrExit(const QByteArray& path) {
  std::unique_ptr<wav> sound = openOrTell(path);
  if (!sound) std::exit(1);
  return sound;
}

bool playDespiteDamage(const wav& sound) {
  if (!sound.integrity.damaged()) return true;
  return ErrAlert::ask("エラー", damageAlertText(sound.integrity), "Play what decoded", "Cancel");
}

SEPlayer* se = nullptr;

namespace {
constexpr int kPollMs = 50;  // as often as the position is shown
constexpr int kOutputWaitMs = 5;

// Players handed to the retirement thread whose output is not closed yet, in
// the whole process: a new output asks for its device only once none is.
std::atomic<int> outputsClosing{0};

// The model's range is the output's.
static_assert(VolumeModel::kMaxVolume == AudioOutput::kMaxVolume);

Playback::State stateOf(SEPlayer::State state) {
  switch (state) {
    case SEPlayer::State::playing:
      return Playback::State::playing;
    case SEPlayer::State::paused:
      return Playback::State::paused;
    case SEPlayer::State::stopped:
      break;
  }
  return Playback::State::stopped;
}
}  // namespace

Playback::Playback(QObject* parent) : QObject(parent) {
  connect(&poll_, &QTimer::timeout, this, &Playback::checkState);
  connect(&bWorker_, &RateWorker::finished, this, &Playback::bMade);
  connect(&bWorker_, &RateWorker::failed, this, [this] {
    ErrAlert::alert("エラー", "play data alloc Error.", "B at " + std::to_string(plays_.rate) + " Hz could not be made.");
    emit makingB(-1);
  });
  connect(&lowering_, &RateWorker::finished, this, &Playback::lowered);
  connect(&lowering_, &RateWorker::failed, this, [] {
    ErrAlert::alert("エラー", "play data alloc Error.", "The file could not be filtered to the output's rate.");
  });
  poll_.start(kPollMs);
  outputWait_.setInterval(kOutputWaitMs);
  connect(&outputWait_, &QTimer::timeout, this, &Playback::bindPending);
}

Playback::State Playback::state() const { return player_ ? stateOf(player_->state()) : State::stopped; }

void Playback::play() {
  if (player_) player_->start();
  checkState();
}

void Playback::resume() {
  if (player_) player_->playFromPosition();
  checkState();
}

void Playback::pause() {
  if (player_) player_->pause();
  checkState();
}

void Playback::pauseOrResume() {
  if (state() == State::playing) {
    pause();
  } else {
    resume();
  }
}

void Playback::playOrPause() {
  if (state() == State::stopped) {
    play();
  } else {
    pauseOrResume();
  }
}

void Playback::stop() {
  if (player_) player_->stop();
  checkState();
}

void Playback::checkState() {
  if (bWorker_.busy()) emit makingB(bWorker_.progress());
  if (lowering_.busy()) emit filtering(pending_->sampleRate, pendingRate_, lowering_.progress());
  const State now = state();
  if (now == told_) return;
  told_ = now;
  emit stateChanged(now);
}

Playback::~Playback() {
  if (se == player_.get()) se = nullptr;
  letGo();
}

void Playback::letGo() {
  // In this order on the retirement thread: the workers that read a sound
  // end before it goes; nothing here waits for them, nor for the output.
  lowering_.cancel();
  outputWait_.stop();
  retirement::release(std::move(pending_));
  bWorker_.cancel();
  if (player_) {
    // Silent at once; SDL's closing takes its time, off this thread.
    player_->outputUnit->stop();
    outputsClosing.fetch_add(1, std::memory_order_relaxed);
    retirement::inTurn([player = std::shared_ptr<SEPlayer>(std::move(player_))]() mutable {
      player.reset();
      outputsClosing.fetch_sub(1, std::memory_order_release);
    });
  }
  retirement::release(std::move(digest_));
}

void Playback::close() {
  const bool had = player_ != nullptr;
  if (had) {
    emit playerChanged(nullptr);
    emit soundChanged(nullptr);
    se = nullptr;
  }
  letGo();
  path_.clear();
  if (had) checkState();
}

Playback::Opened Playback::open(const QByteArray& path, const std::string& device) {
  // The new file is read whole first: one that is refused, or a damaged one
  // the user won't play, leaves the old sound playing on. The old output
  // closes before the new one opens.
  std::unique_ptr<wav> sound = openOrTell(path);
  if (!sound) return Opened::refused;
  if (!playDespiteDamage(*sound)) return Opened::declined;
  close();
  // Hashed from now on, on a thread of its own: the file as it was loaded.
  digest_ = std::make_unique<FileDigest>(path);
  path_ = path;
  pending_ = std::move(sound);
  pendingDevice_ = device;
  pendingRate_ = playrate::playRateFor(pending_->sampleRate, outputTop_);
  if (pendingRate_ == pending_->playRate) {
    bindPending();
    return Opened::opened;
  }
  lowering_.start(playrate::job(*pending_, pendingRate_));
  emit filtering(pending_->sampleRate, pendingRate_, 0);
  return Opened::opened;
}

void Playback::bindPending() {
  if (!pending_ || lowering_.busy()) return;
  if (outputsClosing.load(std::memory_order_acquire) > 0) {
    outputWait_.start();
    return;
  }
  outputWait_.stop();
  bind(std::move(pending_), pendingDevice_);
}

void Playback::lowered() {
  playrate::adopt(*pending_, lowering_.take(), pendingRate_);
  emit filtering(pending_->sampleRate, pendingRate_, -1);
  bindPending();
}

void Playback::bind(std::unique_ptr<wav> sound, const std::string& device) {
  player_ = std::make_unique<SEPlayer>(std::move(sound), device);
  se = player_.get();
  if (player_->formatStatus != 0) {
    // The sound stays loaded; Play does nothing until another output opens.
    ErrAlert::alert("エラー", "Audio Unit Error.", player_->outputUnit->lastError());
    std::printf("AU err=%d\n", player_->formatStatus);
    std::fflush(stdout);
  }
  emit playerChanged(player_.get());
  emit soundChanged(player_->wave.get());
  makeB();
  checkState();
}

void Playback::setReducedVersion(const ReducedVersion& plays) {
  plays_ = plays;
  makeB();
}

bool Playback::bReady() const {
  const uint32_t word = plays_.word();
  return !ReducedVersion::madeAhead(word) || (player_ && player_->hasMadeVersion(word));
}

const int32_t* Playback::madeB() const {
  const uint32_t word = plays_.word();
  if (!ReducedVersion::madeAhead(word) || !player_ || !player_->hasMadeVersion(word)) return nullptr;
  return player_->madeValues.load(std::memory_order_relaxed);
}

void Playback::makeB() {
  if (!player_) return;
  const uint32_t word = plays_.word();
  if (!ReducedVersion::madeAhead(word)) {
    // Only a B with a rate is held beside A.
    bWorker_.cancel();
    player_->dropMadeVersion();
    emit makingB(-1);
    return;
  }
  if (player_->hasMadeVersion(word) || (bWorker_.busy() && bWord_ == word)) return;
  player_->dropMadeVersion();
  bWord_ = word;
  const wav& a = *player_->wave;
  bWorker_.start(RateWorker::versionJob({a.playData.get(), a.playFrames, a.channels, a.playRate}, plays_,
                                        SEPlayer::randomKey()));
  emit makingB(0);
}

void Playback::bMade() {
  if (player_) player_->setMadeVersion(bWorker_.take(), bWord_);
  emit makingB(-1);
}

const wav* Playback::sound() const { return player_ ? player_->wave.get() : nullptr; }

int64_t Playback::shownFrame() const { return player_ ? player_->shownFrame() : 0; }

void Playback::seek(int64_t frame) {
  if (player_) player_->seek(frame);
}

void Playback::setVolume(float volume) {
  if (player_ && player_->setVolume(volume) != 0) ErrAlert::alert("エラー", "音量設定エラー");
}

void Playback::setLoop(int64_t first, int64_t end, bool on) {
  if (!player_) return;
  player_->setLoop(first, end);
  player_->setLoopOn(on);
}

int64_t Playback::framePosition() const { return player_ ? player_->framePosition.load() : 0; }

int Playback::playRate() const { return player_ ? player_->wave->playRate : 0; }

bool Playback::loopOn() const { return player_ && player_->loopOn.load(); }

std::pair<int64_t, int64_t> Playback::loopRange() const {
  const uint64_t range = player_ ? player_->loopRange.load() : 0;
  return {static_cast<int64_t>(range >> 32), static_cast<int64_t>(range & 0xFFFFFFFFu)};
}

double Playback::volume() const { return player_ ? player_->outputUnit->volume() : 1.0; }

std::string Playback::driverName() const { return player_ ? player_->outputUnit->driver() : std::string(); }

std::string Playback::deviceName() const { return player_ ? player_->outputUnit->openDevice() : std::string(); }

void Playback::stopOutput() {
  if (player_) player_->outputUnit->stop();
}
