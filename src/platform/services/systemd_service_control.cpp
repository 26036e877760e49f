#include <filesystem>
#include <string>

#include "foundation/system/process_utils.h"
#include "foundation/system/system_folders.h"
#include "platform/services/service_control.h"

namespace veq {
namespace {

// A start waits for the service's readiness; more than this and systemctl is given up on.
constexpr int kSystemctlTimeoutMs = 30000;

class TSystemdServiceControl final : public IServiceControl {
 public:
  explicit TSystemdServiceControl(std::string unit) : unit_(std::move(unit)) {}

  TServiceState State() override {
    pid_t pid = 0;
    return Show(pid);
  }
  pid_t MainPid() override {
    pid_t pid = 0;
    return Show(pid) == TServiceState::Active ? pid : 0;
  }
  bool Start() override { return Run({"start", unit_}); }
  bool Stop() override { return Run({"stop", unit_}); }
  bool Enable() override { return Run({"enable", unit_}); }
  bool Disable() override { return Run({"disable", unit_}); }
  bool Delete() override {
    if (!Stop()) return false;
    Run({"disable", unit_});
    std::error_code ignored;
    std::filesystem::remove(SystemFolders().UnitDirs.front() + unit_, ignored);
    return Run({"daemon-reload"});
  }

 private:
  bool Run(std::vector<std::string> args) {
    args.insert(args.begin(), "systemctl");
    const TProcessResult result = TProcessUtils::ExecuteAndCapture(args, {}, kSystemctlTimeoutMs);
    return result.Success && result.ExitCode == 0;
  }

  TServiceState Show(pid_t& pid) {
    const TProcessResult result = TProcessUtils::ExecuteAndCapture(
        {"systemctl", "show", "-p", "LoadState,ActiveState,MainPID", unit_}, {},
        kSystemctlTimeoutMs);
    if (!result.Success || result.ExitCode != 0) return TServiceState::NotFound;
    return ServiceStateFromShow(result.Output, pid);
  }

  const std::string unit_;
};

}  // namespace

TServiceState ServiceStateFromShow(std::string_view output, pid_t& mainPid) {
  std::string_view load, active;
  mainPid = 0;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "LoadState") {
      load = value;
    } else if (key == "ActiveState") {
      active = value;
    } else if (key == "MainPID") {
      try {
        mainPid = static_cast<pid_t>(std::stol(std::string(value)));
      } catch (const std::exception&) {
        mainPid = 0;
      }
    }
  }
  if (load.empty() || load == "not-found") return TServiceState::NotFound;
  if (active == "active" || active == "reloading") return TServiceState::Active;
  if (active == "activating") return TServiceState::Activating;
  if (active == "deactivating") return TServiceState::Deactivating;
  if (active.empty()) return TServiceState::NotFound;
  return TServiceState::Inactive;  // inactive, failed, maintenance
}

std::unique_ptr<IServiceControl> MakeSystemdServiceControl(std::string unit) {
  return std::make_unique<TSystemdServiceControl>(std::move(unit));
}

}  // namespace veq
