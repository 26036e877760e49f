#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/system/process_utils.h"
#include "foundation/system/system_folders.h"
#include "foundation/text/string_utils.h"
#include "platform/services/service_control.h"

namespace veq {
namespace {

// Calls `onValue` with each "key=value" line of `systemctl show` output.
template <typename OnValue>
void ForEachShowValue(std::string_view output, OnValue onValue) {
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) onValue(line.substr(0, equals), line.substr(equals + 1));
  }
}

std::optional<long> ShowNumber(std::string_view value) {
  long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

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
  // "inactive" after a stop, "failed" after a crash or a kill.
  bool Failed() override { return Run({"is-failed", "--quiet", unit_}); }
  TServiceMainStatus MainStatus() override {
    const TProcessResult result = TProcessUtils::ExecuteAndCapture(
        SystemctlCommand({"show", "-p", "LoadState,ExecMainCode,ExecMainStatus", unit_}), {},
        kSystemctlTimeoutMs);
    if (!result.Success) {
      return {TServiceQueryStep::Manager, "systemctl could not be started"};
    }
    if (result.ExitCode != 0) {
      return {TServiceQueryStep::Manager, std::string(TStringUtils::Trim(result.Output))};
    }
    TServiceMainStatus status = ServiceMainStatusFromShow(result.Output);
    if (status.FailedStep == TServiceQueryStep::Service)
      status.Error = "Unit " + unit_ + " not found.";
    return status;
  }
  bool Delete() override {
    if (!Stop()) return false;
    Run({"disable", unit_});
    std::error_code ignored;
    std::filesystem::remove(SystemFolders().UnitDirs.front() + unit_, ignored);
    return Run({"daemon-reload"});
  }

 private:
  bool Run(std::vector<std::string> args) {
    const TProcessResult result = TProcessUtils::ExecuteAndCapture(
        SystemctlCommand(std::move(args)), {}, kSystemctlTimeoutMs);
    return result.Success && result.ExitCode == 0;
  }

  TServiceState Show(pid_t& pid) {
    const TProcessResult result = TProcessUtils::ExecuteAndCapture(
        SystemctlCommand({"show", "-p", "LoadState,ActiveState,MainPID", unit_}), {},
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
  ForEachShowValue(output, [&](std::string_view key, std::string_view value) {
    if (key == "LoadState") {
      load = value;
    } else if (key == "ActiveState") {
      active = value;
    } else if (key == "MainPID") {
      mainPid = static_cast<pid_t>(ShowNumber(value).value_or(0));
    }
  });
  if (load.empty() || load == "not-found") return TServiceState::NotFound;
  if (active == "active" || active == "reloading") return TServiceState::Active;
  if (active == "activating") return TServiceState::Activating;
  if (active == "deactivating") return TServiceState::Deactivating;
  if (active.empty()) return TServiceState::NotFound;
  return TServiceState::Inactive;  // inactive, failed, maintenance
}

TServiceMainStatus ServiceMainStatusFromShow(std::string_view output) {
  std::string_view load;
  std::optional<long> code, status;
  ForEachShowValue(output, [&](std::string_view key, std::string_view value) {
    if (key == "LoadState") {
      load = value;
    } else if (key == "ExecMainCode") {
      code = ShowNumber(value);
    } else if (key == "ExecMainStatus") {
      status = ShowNumber(value);
    }
  });
  if (load == "not-found") return {TServiceQueryStep::Service, "not found"};
  if (load.empty() || !code || !status) {
    return {TServiceQueryStep::Status, "no main status in the service manager's answer"};
  }
  return {TServiceQueryStep::None, {}, static_cast<int>(*code), static_cast<int>(*status)};
}

std::unique_ptr<IServiceControl> MakeSystemdServiceControl(std::string unit) {
  return std::make_unique<TSystemdServiceControl>(std::move(unit));
}

}  // namespace veq
