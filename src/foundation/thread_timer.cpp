/*
 * Calls a handler periodically on a worker thread that sleeps on a condition variable, so a stop
 * cuts the wait short. The loop itself takes only eventLock_ and handlerLock_, which lets
 * SetEnabled hold lifecycleLock_ while it joins. The handler's pointer is copied out before each
 * call, so the handler runs outside handlerLock_ and may replace itself.
 */
#include "foundation/thread_timer.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

namespace veq {
namespace {

// Linux keeps 15 bytes of a thread's name; cut there without splitting a UTF-8 sequence.
std::string ThreadNameForSystem(const std::string& name) {
  constexpr std::size_t kMaxBytes = 15;
  if (name.size() <= kMaxBytes) return name;
  // A 16-byte name whose last character fills bytes 14 and 15 is cut to 14 bytes.
  std::size_t end = kMaxBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

TThreadTimer::TThreadTimer() = default;

TThreadTimer::TThreadTimer(int interval) : interval_(interval) {}

TThreadTimer::TThreadTimer(int interval, std::function<void()> onTimer, std::string threadName)
    : interval_(interval), threadName_(std::move(threadName)) {
  // Wrapping an empty function would make every tick throw; a null onTimer_ is skipped instead.
  if (onTimer) {
    onTimer_ = std::make_shared<const TTimerEvent>(
        [procedure = std::move(onTimer)](TThreadTimer&) { procedure(); });
  }
}

TThreadTimer::~TThreadTimer() { SetEnabled(false); }

void TThreadTimer::SetOnTimer(TTimerEvent onTimer) {
  auto handler = onTimer ? std::make_shared<const TTimerEvent>(std::move(onTimer)) : nullptr;
  std::lock_guard lock(handlerLock_);
  onTimer_ = std::move(handler);
}

void TThreadTimer::SetThreadName(std::string name) {
  std::lock_guard lock(handlerLock_);
  threadName_ = std::move(name);
}

void TThreadTimer::SetEnabled(bool value) {
  // Must come before lifecycleLock_: its holder may be joining this very worker, and each would
  // wait for the other.
  if (OnWorkerThread()) {
    if (value) {
      if (!enabled_.load()) {
        throw std::logic_error("A timer must be restarted outside its callback");
      }
      return;
    }
    // The worker ends when the handler returns; whoever enables or disables next joins it.
    enabled_.store(false);
    Signal();
    return;
  }
  std::lock_guard lock(lifecycleLock_);
  if (!value) {
    enabled_.store(false);
    StopWorker();
    return;
  }
  if (enabled_.load()) return;
  StopWorker();  // a worker that its own handler disabled may still be finishing
  // Set before the thread starts, because Run ends if it finds the flag false after a wait.
  enabled_.store(true);
  try {
    StartWorker();
  } catch (...) {
    enabled_.store(false);
    throw;
  }
}

void TThreadTimer::Signal() {
  std::lock_guard lock(eventLock_);
  signalled_ = true;
  event_.notify_all();
}

void TThreadTimer::StartWorker() {
  {
    std::lock_guard lock(eventLock_);
    // Still true after an earlier stop; left so, it would end the new worker at its first wait.
    signalled_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void TThreadTimer::StopWorker() {
  if (!thread_.joinable()) return;
  Signal();
  thread_.join();
  thread_ = std::thread();
}

bool TThreadTimer::OnWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

void TThreadTimer::Run() {
  workerId_.store(std::this_thread::get_id());
  std::string name;
  {
    std::lock_guard lock(handlerLock_);
    name = threadName_;
  }
  if (!name.empty()) pthread_setname_np(pthread_self(), ThreadNameForSystem(name).c_str());

  for (;;) {
    const std::chrono::milliseconds interval(std::max(0, interval_.load()));
    {
      std::unique_lock lock(eventLock_);
      // True means a stop was signalled; false means the interval ran out and a tick is due.
      if (event_.wait_for(lock, interval, [this] { return signalled_; })) break;
    }
    if (!enabled_.load()) break;
    std::shared_ptr<const TTimerEvent> handler;
    {
      std::lock_guard lock(handlerLock_);
      handler = onTimer_;
    }
    if (!handler) continue;
    try {
      (*handler)(*this);
    } catch (...) {  // a failing tick must not end the timer
    }
  }
  // The system may reuse a finished thread's id, and its new owner would pass for the worker.
  workerId_.store(std::thread::id());
}

}  // namespace veq
