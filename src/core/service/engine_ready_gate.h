#pragma once
// Holds the kit's filtering threads while a start waits for its first engine, so that a
// connection that comes early is neither refused nor passed unfiltered: it waits, at most for
// the bound. The first wait that runs out opens the gate until the next start, and the filters
// go on with whatever engine there is. Open while no start waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace veq {

class TEngineReadyGate {
 public:
  // Waits on `changed` with `lock` held until `open` answers true or `bound` has passed; answers
  // `open()` at its end. Tests replace the condition variable's own wait.
  using TWait =
      std::function<bool(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                         std::chrono::milliseconds bound, const std::function<bool()>& open)>;

  explicit TEngineReadyGate(std::chrono::milliseconds bound, TWait wait = {});

  // A start begins: waits from now on hold.
  void Close();
  // The engine is in place, or the core stops: every waiter goes on.
  void Open();
  bool IsOpen() const;
  // Returns once the gate is open. False for the one wait whose bound ran out, which opened the
  // gate; true for every other.
  bool Wait();

 private:
  const std::chrono::milliseconds bound_;
  const TWait wait_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Written under lock_; read without it on the filters' path once the engine is there.
  std::atomic<bool> open_ = true;
};

}  // namespace veq
