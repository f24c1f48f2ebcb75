// SPDX-License-Identifier: MIT
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The write end the handler uses; -1 when none is installed.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void onSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // Async-signal-safe; a full pipe already holds a byte that wakes the loop.
  if (writeEnd >= 0 && ::write(writeEnd, &byte, 1) < 0) {
  }
  errno = saved;
}
}  // namespace

QuitSignals::QuitSignals(std::initializer_list<int> numbers, std::function<void(int)> handler, QObject* parent)
    : QObject(parent), onSignal_(std::move(handler)), signals_(numbers) {
  if (writeEnd >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  writeEnd = pipe_[1];
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls keep the rest of the program unaware; the handler
  // is the default again once it has run.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int s : signals_) ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int s : signals_) ::sigaction(s, &fallback, nullptr);
  writeEnd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void QuitSignals::readPipe() {
  unsigned char bytes[16];
  ssize_t n;
  while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) onSignal_(bytes[i]);
  }
}
