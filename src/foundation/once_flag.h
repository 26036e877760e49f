#pragma once
// A once-flag for work done on first use by objects made per request. std::call_once wakes
// waiters through a system call on every first call (glibc), which costs a kernel entry per
// flag; this one takes a lock only on the first calls and wakes only when a thread waited.

#include <atomic>
#include <mutex>

namespace veq {

class TOnceFlag {
 public:
  // Runs `work` unless a call already ran it to the end; a call that throws leaves the flag
  // unset, so the next call tries again. Calls racing the first wait until it is done.
  template <typename Work>
  void Call(Work&& work) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(lock_);
    if (done_.load(std::memory_order_relaxed)) return;
    work();
    done_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool> done_{false};
  std::mutex lock_;
};

}  // namespace veq
