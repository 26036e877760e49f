#pragma once
// Watches folders and files of the desktop's configuration and raises OnChange on the main
// thread a pause after the first change; changes during the pause join that report, so a burst
// of changes (a package install writing many files) costs one. Lives on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace veq {

class TRegistryMonitor {
 public:
  static constexpr int kPauseMs = 3000;

  TRegistryMonitor();
  ~TRegistryMonitor();
  TRegistryMonitor(const TRegistryMonitor&) = delete;
  TRegistryMonitor& operator=(const TRegistryMonitor&) = delete;

  // The paths to watch; those that do not exist are left out. A running watch follows at once.
  void SetMonitoredPaths(const std::vector<std::string>& paths);
  bool Active() const { return FActive; }
  void SetActive(bool value);

  std::function<void()> OnChange;

 private:
  void Changed();
  void Apply();

  bool FActive = false;
  std::vector<std::string> FPaths;
  std::unique_ptr<QFileSystemWatcher> FWatcher;
  std::unique_ptr<QTimer> FPause;  // runs from the first change until the report
};

}  // namespace veq
