/*
 * Carries SIGTERM and SIGHUP from the signal handler to the main thread through a pipe: the
 * handler writes a byte, the notifier wakes the event loop, and Drain calls the callback there.
 * The session manager's commit request arrives as a Qt signal and needs no pipe.
 */
#include "gui/main_window/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <array>

namespace veq {
namespace {

// The write end for the handler: writing one byte is all a signal handler may safely do here.
volatile sig_atomic_t gWriteEnd = -1;
constexpr std::array<int, 2> kSignals = {SIGTERM, SIGHUP};
struct sigaction gPrevious[kSignals.size()];

void OnSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  if (gWriteEnd >= 0) [[maybe_unused]]
    const ssize_t written = write(gWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

TSessionEndSignals::TSessionEndSignals(std::function<void()> onSignal,
                                       std::function<void()> onCommitData)
    : FOnSignal(std::move(onSignal)) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this,
            [onCommitData = std::move(onCommitData)](QSessionManager&) { onCommitData(); });
  }
  // Without a pipe the signals keep their previous handlers, and FPipe stays at -1, which tells
  // the destructor to restore nothing.
  if (pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  // Set before the handlers go in, so that the first signal already finds the pipe.
  gWriteEnd = FPipe[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

TSessionEndSignals::~TSessionEndSignals() {
  if (FPipe[0] < 0) return;
  // The handlers go first: a signal after the pipe is closed could write into a reused descriptor.
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  gWriteEnd = -1;
  delete FNotifier;
  close(FPipe[0]);
  close(FPipe[1]);
}

// Empties the non-blocking pipe, so several signals waiting together make one call.
void TSessionEndSignals::Drain() {
  char bytes[16];
  bool signalled = false;
  while (read(FPipe[0], bytes, sizeof bytes) > 0) signalled = true;
  if (signalled && FOnSignal) FOnSignal();
}

}  // namespace veq
