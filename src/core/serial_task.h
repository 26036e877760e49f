#pragma once
// One thread that runs named jobs one after another: the work that may wait long on other
// programs (trust stores, browser databases, systemctl), away from the threads that ask for it.
// Posting never waits. A job posted under the name of one still waiting takes its place in the
// queue, so that a burst of requests runs once, with the latest request's work. A job runs
// outside the task's lock; it may post, but never waits for the task.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veq {

class TSerialTask {
 public:
  using TJob = std::function<void()>;

  // Started.
  TSerialTask();
  // Stops.
  ~TSerialTask();
  TSerialTask(const TSerialTask&) = delete;
  TSerialTask& operator=(const TSerialTask&) = delete;

  // Queues the job, or replaces the waiting job of that name where it waits; false while
  // stopped. What a job raises is dropped: jobs report their own failures.
  bool Post(const std::string& name, TJob job);
  // Drops the waiting job of that name and waits while one of that name runs (on another
  // thread than the task's own).
  void Cancel(const std::string& name);
  // Refuses new jobs, drops the waiting ones and waits for the running one, which the caller
  // has first made to end soon (TProcessUtils::CancelToolRuns). Answers the names dropped.
  std::vector<std::string> Stop();
  // Takes jobs again after a stop.
  void Start();
  // Whether nothing waits or runs within `bound`; for tests.
  bool WaitIdle(std::chrono::milliseconds bound);

 private:
  void Run();
  bool OnTaskThread() const { return std::this_thread::get_id() == FWorker.load(); }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::pair<std::string, TJob>> FWaiting;  // under FLock
  std::string FRunning;                               // under FLock; empty while idle
  bool FBusy = false;                                 // under FLock
  bool FStopped = true;                               // under FLock
  std::mutex FLifecycleLock;                          // starting and stopping, before FLock
  std::thread FThread;                                // under FLifecycleLock
  std::atomic<std::thread::id> FWorker{};
};

}  // namespace veq
