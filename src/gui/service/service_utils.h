#pragma once
// The filtering service as the desktop program keeps it installed and running: its state and
// process, start and stop, and the installation of its unit and start permission. Every
// operation goes through the service-control back end (systemd when the machine runs it, else
// the plain-process one) and none raises: a failure gives false, 0 or nothing.

#include <sys/types.h>

#include <memory>

namespace veq {

class IServiceControl;
struct TServiceMainStatus;

// The service's states, numbered as the service control reports them.
inline constexpr int kServiceMissing = 0;  // not installed, or unreadable
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceStartPending = 2;
inline constexpr int kServiceRunning = 4;

class TServiceUtils {
 public:
  // The service's process while it runs, else 0.
  static pid_t GetServicePID();
  static int ServiceGetStatus();
  // How the service's process last ended, or the step that failed to tell.
  static TServiceMainStatus GetServiceMainStatus();
  // Whether the service is stopped and its last run ended by a stop rather than a crash.
  static bool ServiceStoppedOnPurpose();
  // True when the service runs or its start was requested.
  static bool StartService();
  // True once the service has stopped.
  static bool StopVEQService();
  // Stops the service through an elevated systemctl and waits for it.
  static void StopServiceSC();
  // Kills the service's process while it has one, every 500 ms, at most 11 times; the last
  // kill's result.
  static bool TerminateService();
  // Writes the service's unit (with the program folder filled in) to the first of
  // SystemFolders().UnitDirs, has systemd reload and enable it, starts a service that was not
  // installed, and writes the start permission. Needs root.
  static void VerifyInstallService();
  // The installation once more through elevated systemctl runs, then the start permission.
  static void InstallServiceSC();
  // The polkit rule that lets local, active users start (not stop) the service.
  static void SetServiceInteractivePermission();

  // Replaces the back end and returns the previous one; nullptr restores the machine's. For
  // tests.
  static std::shared_ptr<IServiceControl> SetServiceControl(
      std::shared_ptr<IServiceControl> control);
};

}  // namespace veq
