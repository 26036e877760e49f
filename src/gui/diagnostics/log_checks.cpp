/*
 * Runs two checks on background threads, each guarded by a flag in the user's product key. A check
 * returns early if its flag is "1", looks for its problem, reports it and sets the flag as its
 * last step. A failure before that step leaves the flag unset, so a later run can report again.
 */
#include "gui/diagnostics/log_checks.h"

#include <filesystem>
#include <thread>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "gui/diagnostics/crash_reports.h"
#include "gui/diagnostics/sentry_diagnostics.h"
#include "gui/service/service_utils.h"

namespace veq {
namespace {

constexpr const char* kErrorReported = "erf";
constexpr const char* kServiceDownReported = "snr";
constexpr const char* kServiceNotRunning = "Service_Not_Running";
constexpr int kLogTailLines = 100;

bool Reported(IRegUtils& registry, const char* flag) { return registry.getRegSetting(flag) == "1"; }

// `check` is moved into the thread, which may outlive the caller when detached. Nothing may escape
// the lambda, because an uncaught exception on a thread terminates the program.
void Start(std::function<void()> check, bool wait) {
  std::thread thread([check = std::move(check)] {
    try {
      check();
    } catch (...) {
    }
  });
  if (wait) {
    thread.join();
  } else {
    thread.detach();
  }
}

void CheckErrorLog(const TUsageEvent& track) {
  const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false);
  if (!registry || Reported(*registry, kErrorReported)) return;
  const std::string& path = Paths().ServiceLogFile;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return;
  // An "ERROR" at the very start does not count.
  const std::string text = TFileUtils::ReadTextFromFile(path);
  if (text.find("ERROR", 1) == std::string::npos) return;
  if (track) track("error", "Log_Error_Found");
  registry->setRegSetting(kErrorReported, "1");
}

void CheckServiceRunning(const TUsageEvent& track, const TServiceCheckWaits& waits) {
  const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false);
  if (!registry || Reported(*registry, kServiceDownReported)) return;
  const auto sleep = [&waits](std::chrono::milliseconds duration) {
    if (waits.Sleep) {
      waits.Sleep(duration);
    } else {
      std::this_thread::sleep_for(duration);
    }
  };
  // Three looks with two waits between them: with the default waits the service has 15 + 10 = 25
  // seconds to appear, and one process id seen at any look ends the check without a report.
  if (TServiceUtils::GetServicePID() > 0) return;
  sleep(waits.First);
  if (TServiceUtils::GetServicePID() > 0) return;
  sleep(waits.Second);
  if (TServiceUtils::GetServicePID() > 0) return;
  // Read again because another check may have reported and set the flag during the waits.
  if (Reported(*registry, kServiceDownReported)) return;
  if (track) track("error", kServiceNotRunning);
  TCrashMessage message;
  message.Message = kServiceNotRunning;
  message.Extra = TSentryDiagnostics::BuildServiceDownExtra();
  message.AttachmentName = "service.log";
  message.Attachment = TSentryDiagnostics::ReadServiceLogTail(kLogTailLines);
  // The constant fingerprint is meant to group these reports together although their extra data
  // and logs differ.
  message.Fingerprint = kServiceNotRunning;
  CrashReports()->CaptureMessage(message);
  registry->setRegSetting(kServiceDownReported, "1");
}

}  // namespace

void LogIfErrorFound(TUsageEvent track, bool wait) {
  Start([track = std::move(track)] { CheckErrorLog(track); }, wait);
}

void LogIfServiceNotRunning(bool anonymousData, TUsageEvent track, TServiceCheckWaits waits,
                            bool wait) {
  if (!anonymousData) return;
  Start([track = std::move(track), waits = std::move(waits)] { CheckServiceRunning(track, waits); },
        wait);
}

}  // namespace veq
