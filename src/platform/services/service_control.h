#pragma once
// Starting, stopping and reading the filtering service, in place of the service control
// manager: a systemd back end (systemctl) for installed systems and a plain-process back end
// (a detached TessalineService with its pid file) for tests and machines without systemd.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

inline constexpr const char* kServiceUnitName = "tessaline.service";

enum class TServiceState {
  NotFound = 0,  // not installed, or its state cannot be read
  Inactive = 1,  // stopped or failed
  Activating = 2,
  Deactivating = 3,
  Active = 4,
};

// The step at which reading the service's main status failed.
enum class TServiceQueryStep {
  None = 0,
  Manager = 1,  // the service manager could not be reached
  Service = 2,  // it does not know the service
  Status = 3,   // its answer could not be read
};

// How the service's main process last ended, for diagnostics.
struct TServiceMainStatus {
  TServiceQueryStep FailedStep = TServiceQueryStep::None;
  std::string Error;  // what the failing step reported
  // How it ended (systemd's ExecMainCode: 0 not yet, 1 exited, 2 killed, 3 dumped core) and
  // its exit status or signal (ExecMainStatus).
  int ExitCode = 0;
  int SpecificExitCode = 0;
};

// None of the operations raises; a failure gives false, 0 or NotFound.
class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  virtual TServiceState State() = 0;
  // The service's process while it runs, else 0.
  virtual pid_t MainPid() = 0;
  // True when the service runs or was started.
  virtual bool Start() = 0;
  // True once the service has stopped (or was not running).
  virtual bool Stop() = 0;
  // Start at boot, or not.
  virtual bool Enable() = 0;
  virtual bool Disable() = 0;
  // Only a service that stopped is removed.
  virtual bool Delete() = 0;
  // A back end that keeps no exit record gives zeros.
  virtual TServiceMainStatus MainStatus() { return {}; }
  // Whether the service's last run ended other than by a stop (a crash, a kill), so that a
  // keeper may start it again; a service stopped on purpose is not failed.
  virtual bool Failed() { return false; }
};

// `systemctl` (searched in PATH) for the unit, each run with a time-out; Delete also removes
// the unit file from the first of SystemFolders().UnitDirs.
std::unique_ptr<IServiceControl> MakeSystemdServiceControl(std::string unit = kServiceUnitName);

// The state in the output of `systemctl show -p LoadState,ActiveState,MainPID`; `mainPid`
// receives MainPID.
TServiceState ServiceStateFromShow(std::string_view output, pid_t& mainPid);

// The main status in the output of `systemctl show -p LoadState,ExecMainCode,ExecMainStatus`.
TServiceMainStatus ServiceMainStatusFromShow(std::string_view output);

// `program` with `args`, started detached; it writes `pidFile` once it serves, holds an flock on
// `lockFile` while it serves, and removes the pid file when SIGTERM stops it, so a pid file
// naming a dead process tells of a crash. While any process holds the lock, started by this back
// end or not, no second copy is started. Enable and Disable have nothing to register and give
// false.
std::unique_ptr<IServiceControl> MakeProcessServiceControl(std::string program,
                                                           std::vector<std::string> args,
                                                           std::string pidFile,
                                                           std::string lockFile);

}  // namespace veq
