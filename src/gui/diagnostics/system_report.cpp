#include "gui/diagnostics/system_report.h"

#include <fcntl.h>
#include <sys/utsname.h>

#include "foundation/common_utils.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/unique_fd.h"
#include "gui/diagnostics/sentry_diagnostics.h"
#include "gui/service/service_utils.h"
#include "platform/services/service_control.h"

namespace veq {
namespace {

std::string OsRelease() {
  const TUniqueFd file("/etc/os-release", O_RDONLY);
  std::string text;
  if (!file.Valid() || file.ReadAll(text) != 0) return "(unreadable)\n";
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

std::string Kernel() {
  utsname name{};
  if (uname(&name) != 0) return "(unknown)";
  return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

}  // namespace

std::string SystemReportName() {
  return "MsInfo." + std::to_string(TCommonUtils::getUnixTImestamp()) + ".txt";
}

std::string BuildSystemReport() {
  std::string report = "[Program]\nVersion: " + TFileUtils::GetBuildInfoAsString() + "\n\n";
  report += "[Kernel]\n" + Kernel() + "\n\n";
  report += "[Operating system]\n" + OsRelease() + "\n";
  report += "[Service]\nState: " +
            TSentryDiagnostics::ServiceStatusName(TServiceUtils::ServiceGetStatus()) + "\n";
  report += "Process: " + std::to_string(TServiceUtils::GetServicePID()) + "\n";
  const TServiceMainStatus status = TServiceUtils::GetServiceMainStatus();
  if (status.FailedStep == TServiceQueryStep::None) {
    report += "Last exit: code " + std::to_string(status.ExitCode) + ", status " +
              std::to_string(status.SpecificExitCode) + "\n";
  } else {
    report += "Last exit: unknown (" + status.Error + ")\n";
  }
  return report;
}

}  // namespace veq
