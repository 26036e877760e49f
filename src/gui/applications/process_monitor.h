#pragma once
// A timed scan of the running processes for the common browsers and web-using programs: the
// first scan 8 s after activation, then every 120 s, each on a pool thread. The paths found
// since start reach the main thread by a queued call whenever a scan finds a new one. Create,
// use and free it on the main thread.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread_timer.h"

namespace veq {

class TProcessMonitor {
 public:
  static constexpr int kDelayedStart = 8000;
  static constexpr int kInterval = 120000;

  // Inactive.
  TProcessMonitor();
  // Stops the timer and waits for a running scan.
  ~TProcessMonitor();
  TProcessMonitor(const TProcessMonitor&) = delete;
  TProcessMonitor& operator=(const TProcessMonitor&) = delete;

  bool Active() const { return FTimer.Enabled(); }
  void SetActive(bool value);
  // One scan at once, while active.
  void ForceRefresh();
  // Every path detected since start, sorted.
  std::vector<std::string> GetDetectedProcesses() const;

  // On the main thread, with every path detected since start.
  std::function<void(const std::vector<std::string>& newAppsFound)> OnProcessesDetected;

 private:
  struct TState;
  void StartScan();

  std::shared_ptr<TState> FState;
  QObject FContext;  // queued calls to the main thread die with it
  TThreadTimer FTimer;
};

}  // namespace veq
