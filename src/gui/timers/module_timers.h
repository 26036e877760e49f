#pragma once
// The desktop program's housekeeping timers, created with the windows after the main window:
// memory trim, the missing-files question, the running applications of the main window, the
// version-change check, the service and error-log diagnostics, the fallback update check and
// the service keep-alive. All are window timers on the main thread that start counting when the
// module is made; the once-only ones switch themselves off as their handler's first step.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "gui/diagnostics/log_checks.h"

namespace veq {

class T_;

// Every interval, shortened by tests.
struct TTimerIntervals {
  using ms = std::chrono::milliseconds;
  ms TrimMemory{5000};
  ms TrimMemoryLater{60000};
  ms MissingFilesChecker{70000};
  ms RefreshActiveApps{10000};
  ms UpdateChecker{10000};
  ms ServiceStatusChecker{80000};
  ms ErrorLogChecker{900000};
  ms GUIUpdater{10000};
  ms GUIUpdaterLater{43200000};
  ms ServiceKeepAlive{10000};
};

// What the handlers start; empty members take the program's own: usage events with the data
// module's settings, the service-not-running check, the error-log check with the crash scan,
// the fallback update check and the service keep-alive of the start-up.
struct TTimerActions {
  TUsageEvent Track;
  std::function<void()> CheckService;
  std::function<void()> CheckErrorLog;
  std::function<void()> CheckForUpdate;
  std::function<void()> KeepServiceAlive;
};

class TModuleTimers : public QObject {
 public:
  explicit TModuleTimers(T_& module, TTimerIntervals intervals = {}, TTimerActions actions = {});
  // Usage events from checks still running are dropped from now on.
  ~TModuleTimers() override;

  // The module the program made; nullptr while there is none.
  static TModuleTimers* Instance();

  // The handlers, one per timer.
  void TrimMemoryTimer();
  void MissingFilesCheckerTimer();
  void RefreshActiveAppsTimer();
  void UpdateCheckerTimer();
  void ServiceStatusCheckerTimer();
  void ErrorLogCheckerTimer();
  void GUIUpdaterTimer();
  void ServiceKeepAliveTimer();

  QTimer TrimMemory;
  QTimer MissingFilesChecker;
  QTimer RefreshActiveApps;
  QTimer UpdateChecker;
  QTimer ServiceStatusChecker;
  QTimer ErrorLogChecker;
  QTimer GUIUpdater;
  // Quitting from the main window stops it first, so that the service it stopped stays down.
  QTimer ServiceKeepAlive;
  // Kept switched off: the pipe client reconnects by itself.
  QTimer IPCKeepAlive;

 private:
  void Arm(QTimer& timer, std::chrono::milliseconds interval, void (TModuleTimers::*handler)());

  // The data module while this module lives; the checks' threads send usage events through it.
  struct TModuleLink {
    std::mutex Lock;
    T_* Module = nullptr;
  };

  T_& FModule;
  std::shared_ptr<TModuleLink> FLink;
  TTimerIntervals FIntervals;
  TTimerActions FActions;
};

}  // namespace veq
