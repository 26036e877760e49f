/*
 * Blocks threads on a condition variable until an atomic flag turns true, or until the first wait
 * whose bound runs out sets the flag itself and wakes the rest.
 */
#include "core/service/engine_ready_gate.h"

namespace veq {

TEngineReadyGate::TEngineReadyGate(std::chrono::milliseconds bound, TWait wait)
    : bound_(bound),
      wait_(wait ? std::move(wait)
                 : TWait([](std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                            std::chrono::milliseconds bound, const std::function<bool()>& open) {
                     return changed.wait_for(lock, bound, open);
                   })) {}

void TEngineReadyGate::Close() {
  std::lock_guard guard(lock_);
  open_ = false;
}

void TEngineReadyGate::Open() {
  {
    // Written under the lock, so that a waiter between its check and its sleep cannot miss the
    // notify.
    std::lock_guard guard(lock_);
    open_ = true;
  }
  changed_.notify_all();
}

bool TEngineReadyGate::IsOpen() const { return open_.load(); }

bool TEngineReadyGate::Wait() {
  if (open_.load()) return true;
  std::unique_lock lock(lock_);
  // The gate may have opened between the unlocked read and taking the lock.
  if (open_.load()) return true;
  if (wait_(lock, changed_, bound_, [this] { return open_.load(); })) return true;
  // The bound ran out: this wait opens the gate for the ones behind it.
  open_ = true;
  lock.unlock();
  changed_.notify_all();
  return false;
}

}  // namespace veq
