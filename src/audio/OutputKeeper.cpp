// SPDX-License-Identifier: MIT
#include "OutputKeeper.h"

#include "SEPlayer.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

bool soundServerAnswers(int timeoutMs, std::string* why) {
  // Only the pulseaudio driver (PulseAudio, or PipeWire's stand-in) needs a
  // server we can ask; any other that was chosen may simply be tried.
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver && *driver && std::strcmp(driver, "pulseaudio") != 0) return true;

  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Velmora output check");
  bool answers = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        answers = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // One round of the loop, waiting at most what is left.
      if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
  }
  if (context) {
    if (!answers && why) *why = pa_strerror(pa_context_errno(context));
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return answers;
}

OutputKeeper::OutputKeeper(QObject* parent) : QObject(parent) {
  connect(&checkTimer_, &QTimer::timeout, this, &OutputKeeper::check);
  connect(&retryTimer_, &QTimer::timeout, this, &OutputKeeper::ask);
}

OutputKeeper::~OutputKeeper() {
  // A question under way ends within kAskMs; its answer goes nowhere.
  if (asker_.joinable()) asker_.join();
}

void OutputKeeper::follow(SEPlayer* player) {
  player_ = player;
  lost_ = false;
  retryTimer_.stop();
  checkTimer_.stop();
  if (!player_) return;
  // A direct device that refused the file plays nothing on purpose: trying
  // again would only refuse again. The verdict says why.
  if (player_->outputUnit->refused()) return;
  if (!player_->outputUnit->isOpen()) {
    markLost(QString::fromStdString(player_->outputUnit->lastError()));
    return;
  }
  checkTimer_.start(kCheckMs);
}

void OutputKeeper::serverGone() {
  if (player_ && !lost_ && player_->outputUnit->isOpen() && player_->outputUnit->driver() == "pulseaudio") {
    markLost(QString());
  }
}

void OutputKeeper::check() {
  if (player_ && !lost_ && player_->outputUnit->deviceLost()) markLost(QString());
}

void OutputKeeper::markLost(const QString& reason) {
  lost_ = true;
  // Never opened: most likely a server not there yet, whatever driver SDL fell back to.
  askServer_ = !reason.isEmpty() || player_->outputUnit->driver() == "pulseaudio";
  checkTimer_.stop();
  // Stopped, the callback no longer runs, and the position stays where the sound went.
  player_->outputUnit->stop();
  emit lost(reason);
  retryTimer_.start(kRetryMs);
}

void OutputKeeper::ask() {
  if (!askServer_) {
    answered(true);
    return;
  }
  if (asking_.load()) return;
  if (asker_.joinable()) asker_.join();
  asking_ = true;
  asker_ = std::thread([this] {
    const bool answers = soundServerAnswers(kAskMs);
    // Queued: answered() runs on the main thread, and not at all once this is gone.
    QMetaObject::invokeMethod(this, [this, answers] { answered(answers); }, Qt::QueuedConnection);
    asking_ = false;
  });
}

void OutputKeeper::answered(bool answers) {
  if (!answers || !player_ || !lost_) return;
  const int status = player_->outputUnit->restart();
  player_->formatStatus = status;
  if (status != AudioOutput::kNoError) return;  // the next question tries again
  lost_ = false;
  retryTimer_.stop();
  checkTimer_.start(kCheckMs);
  emit back();
}
