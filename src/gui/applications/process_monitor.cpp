/*
 * Collects the paths of running default applications and reports the whole set when it grows. The
 * timer or ForceRefresh calls StartScan, which scans on a pool thread, merges the result into
 * TState under its lock and posts the report to the main thread. Paths are added but not removed,
 * so a program that has ended stays in the set.
 */
#include "gui/applications/process_monitor.h"

#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "engine/user/default_applications.h"
#include "foundation/system/process_utils.h"

namespace veq {

// Shared with the scans, which may outlive a pass of the timer.
struct TProcessMonitor::TState {
  mutable std::mutex Lock;
  std::condition_variable Idle;
  int Running = 0;                    // scans on pool threads
  std::vector<std::string> Detected;  // sorted
};

TProcessMonitor::TProcessMonitor()
    : FState(std::make_shared<TState>()),
      FTimer(
          kInterval, [this] { StartScan(); }, "Process monitor") {}

TProcessMonitor::~TProcessMonitor() {
  // The timer goes first so that it starts no more scans while the wait below lets the pending
  // ones finish; they still use this object and its context.
  FTimer.SetEnabled(false);
  std::unique_lock lock(FState->Lock);
  FState->Idle.wait(lock, [&] { return FState->Running == 0; });
}

void TProcessMonitor::SetActive(bool value) {
  if (value == Active()) return;
  // Shortens only the first wait: StartScan sets the interval back to 120 s.
  if (value) FTimer.SetInterval(kDelayedStart);
  FTimer.SetEnabled(value);
}

void TProcessMonitor::ForceRefresh() {
  if (Active()) StartScan();
}

std::vector<std::string> TProcessMonitor::GetDetectedProcesses() const {
  std::lock_guard lock(FState->Lock);
  return FState->Detected;
}

void TProcessMonitor::StartScan() {
  FTimer.SetInterval(kInterval);
  {
    std::lock_guard lock(FState->Lock);
    // Counted before the task is handed over, so the destructor also waits for a scan that is
    // still queued in the pool.
    ++FState->Running;
  }
  QThreadPool::globalInstance()->start([state = FState, context = &FContext, this] {
    std::vector<std::string> found;
    for (const std::string& path : TProcessUtils::GetRunningProcesses(true)) {
      if (IsDefaultApplication(path)) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    std::unique_lock lock(state->Lock);
    bool added = false;
    for (const std::string& path : found) {
      // lower_bound finds the place that keeps the list sorted: with "/a" and "/c" present, "/b"
      // goes in before "/c", while a second "/a" is skipped.
      const auto at = std::lower_bound(state->Detected.begin(), state->Detected.end(), path);
      if (at != state->Detected.end() && *at == path) continue;
      state->Detected.insert(at, path);
      added = true;
    }
    // Posted while the monitor still waits for this scan, so the context is alive.
    if (added) {
      QMetaObject::invokeMethod(
          context,
          [this, detected = state->Detected] {
            if (OnProcessesDetected) OnProcessesDetected(detected);
          },
          Qt::QueuedConnection);
    }
    // The task's own copy of the state keeps the mutex and condition alive even if the monitor is
    // destroyed as soon as the count reaches zero.
    --state->Running;
    state->Idle.notify_all();
  });
}

}  // namespace veq
