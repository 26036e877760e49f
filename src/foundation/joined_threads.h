#pragma once
// Threads that end by themselves, each joined once it has: none is detached, so none outlives
// JoinAll, and a library's code never runs after its owner stopped.

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace veq {

class TJoinedThreads {
 public:
  TJoinedThreads() = default;
  ~TJoinedThreads() { JoinAll(); }
  TJoinedThreads(const TJoinedThreads&) = delete;
  TJoinedThreads& operator=(const TJoinedThreads&) = delete;

  // Joins the threads that have ended (never the caller's own), then runs `work` on a new one.
  // What `work` holds is released before its thread counts as ended.
  void Start(std::function<void()> work);
  // Joins every thread started so far but the caller's own.
  void JoinAll();

 private:
  struct TEntry {
    std::thread Thread;
    bool Ended = false;
  };

  std::mutex lock_;
  std::list<TEntry> threads_;
};

}  // namespace veq
