#pragma once
// A timer whose handler runs on a thread of its own, for code without a message loop. Each
// enabled period owns one worker thread that waits `Interval` ms, calls the handler, and
// repeats until the timer is disabled. The first call comes one full interval after enabling;
// ticks do not catch up (the next wait starts when the handler returns). Exceptions of the
// handler are swallowed and the timer keeps running.
//
// Disabling from another thread waits for a running handler and joins the worker, so a handler
// must never wait for the thread that disables its timer. Disabling from inside the handler
// returns at once; re-enabling from inside it raises std::logic_error ("A timer must be
// restarted outside its callback"). The timer must not be destroyed from its own handler.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace veq {

class TThreadTimer {
 public:
  using TTimerEvent = std::function<void(TThreadTimer& sender)>;

  // Disabled, interval 1000 ms.
  TThreadTimer();
  // CreateWithInterval: disabled, with the given interval.
  explicit TThreadTimer(int interval);
  // CreateWithParams: disabled; `onTimer` runs on a thread named `threadName` (cut to the 15
  // bytes Linux keeps, never inside a UTF-8 sequence).
  TThreadTimer(int interval, std::function<void()> onTimer, std::string threadName);
  // Disables the timer (joining the worker) first.
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const { return enabled_.load(); }
  void SetEnabled(bool value);
  // Read at the start of every wait, so a handler may change it for the following waits.
  int Interval() const { return interval_.load(); }
  void SetInterval(int interval) { interval_.store(interval); }
  // Takes effect from the next tick; a tick without a handler does nothing.
  void SetOnTimer(TTimerEvent onTimer);
  // Applies to workers started afterwards.
  void SetThreadName(std::string name);

 private:
  void Run();
  void StartWorker();
  void StopWorker();
  void Signal();
  bool OnWorkerThread() const;

  std::mutex eventLock_;  // guards signalled_
  std::condition_variable event_;
  bool signalled_ = false;
  std::mutex lifecycleLock_;  // serialises starting and stopping
  std::atomic<int> interval_{1000};
  std::atomic<bool> enabled_{false};
  std::mutex handlerLock_;  // guards onTimer_ and threadName_
  std::shared_ptr<const TTimerEvent> onTimer_;
  std::string threadName_;
  std::thread thread_;
  std::atomic<std::thread::id> workerId_{};
};

}  // namespace veq
