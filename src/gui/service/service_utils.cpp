#include "gui/service/service_utils.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/files/paths.h"
#include "foundation/files/system_files.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/system_folders.h"
#include "gui/service/event_wait.h"
#include "gui/service/service_templates.h"
#include "ipc/ipc_wire.h"
#include "platform/services/service_control.h"

namespace veq {
namespace {

constexpr const char* kPolkitRuleFile = "tessaline-service.rules";
constexpr int kSystemctlTimeoutMs = 30000;
constexpr int kTerminateAttempts = 11;
constexpr int kTerminatePauseMs = 500;
constexpr int kInstallSettleMs = 3000;

std::mutex gControlLock;
std::shared_ptr<IServiceControl> gControl;

std::shared_ptr<IServiceControl> MachineControl() {
  std::error_code error;
  if (std::filesystem::is_directory("/run/systemd/system", error)) {
    return MakeSystemdServiceControl();
  }
  return MakeProcessServiceControl(Paths().ServiceExeFile, {},
                                   Paths().RunDir + std::string(kServiceProgramName) + ".pid",
                                   PipeLockPath(DefaultPipePath()));
}

std::shared_ptr<IServiceControl> Control() {
  std::lock_guard lock(gControlLock);
  if (!gControl) gControl = MachineControl();
  return gControl;
}

std::string UnitText() {
  std::string unit = kServiceUnitTemplate;
  std::string appDir = Paths().AppDir;
  while (appDir.size() > 1 && appDir.back() == '/') appDir.pop_back();
  const std::string placeholder = "@APP_DIR@";
  for (size_t at = unit.find(placeholder); at != std::string::npos;
       at = unit.find(placeholder, at + appDir.size())) {
    unit.replace(at, placeholder.size(), appDir);
  }
  return unit;
}

bool Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return TProcessUtils::ExecuteAndCapture(argv, {}, kSystemctlTimeoutMs).ExitCode == 0;
}

void SystemctlElevated(const std::vector<std::string>& args) {
  TProcessUtils::RunAsAdmin("systemctl", args, false, true);
}

}  // namespace

pid_t TServiceUtils::GetServicePID() {
  try {
    return Control()->MainPid();
  } catch (...) {
    return 0;
  }
}

TServiceMainStatus TServiceUtils::GetServiceMainStatus() {
  try {
    return Control()->MainStatus();
  } catch (const std::exception& e) {
    return {TServiceQueryStep::Manager, e.what()};
  }
}

int TServiceUtils::ServiceGetStatus() {
  try {
    return static_cast<int>(Control()->State());
  } catch (...) {
    return kServiceMissing;
  }
}

bool TServiceUtils::ServiceStoppedOnPurpose() {
  try {
    const auto control = Control();
    return control->State() == TServiceState::Inactive && !control->Failed();
  } catch (...) {
    return false;
  }
}

bool TServiceUtils::StartService() {
  try {
    return Control()->Start();
  } catch (...) {
    return false;
  }
}

bool TServiceUtils::StopVEQService() {
  try {
    return Control()->Stop();
  } catch (...) {
    return false;
  }
}

void TServiceUtils::StopServiceSC() { SystemctlElevated({"stop", kServiceUnitName}); }

bool TServiceUtils::TerminateService() {
  bool result = false;
  for (int attempt = 0; attempt < kTerminateAttempts; ++attempt) {
    const pid_t pid = GetServicePID();
    if (pid <= 0) break;
    result = TProcessUtils::TerminateProcessByID(static_cast<std::uint32_t>(pid));
    WaitWithEvents(kTerminatePauseMs);
  }
  return result;
}

void TServiceUtils::VerifyInstallService() {
  try {
    const std::string unitFile = SystemFolders().UnitDirs.front() + kServiceUnitName;
    std::error_code error;
    const bool existed = std::filesystem::exists(unitFile, error);
    std::filesystem::create_directories(SystemFolders().UnitDirs.front(), error);
    WriteSystemFile(unitFile, UnitText());
    Systemctl({"daemon-reload"});
    const auto control = Control();
    control->Enable();
    if (!existed) control->Start();
  } catch (...) {
  }
  SetServiceInteractivePermission();
}

void TServiceUtils::InstallServiceSC() {
  SystemctlElevated({"daemon-reload"});
  SystemctlElevated({"enable", kServiceUnitName});
  SystemctlElevated({"start", kServiceUnitName});
  WaitWithEvents(kInstallSettleMs);
  SetServiceInteractivePermission();
}

void TServiceUtils::SetServiceInteractivePermission() {
  try {
    std::error_code error;
    std::filesystem::create_directories(SystemFolders().PolkitRulesDir, error);
    WriteSystemFile(SystemFolders().PolkitRulesDir + kPolkitRuleFile, kServicePolkitRule);
  } catch (...) {
  }
}

std::shared_ptr<IServiceControl> TServiceUtils::SetServiceControl(
    std::shared_ptr<IServiceControl> control) {
  std::lock_guard lock(gControlLock);
  std::swap(gControl, control);
  return control;
}

}  // namespace veq
