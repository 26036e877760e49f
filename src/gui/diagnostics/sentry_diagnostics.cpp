/*
 * Gathers what a crash report needs from the service manager, the systemd journal and the service
 * log. BuildServiceDownExtra and ReadServiceLogTail return text that the caller sends, while
 * ReportRecentCrashes sends one message for each matching core dump itself and stores the time up
 * to which it has looked. Journal values and log text pass through TSentry::ScrubText on the way
 * out. These three swallow exceptions, so diagnostics cannot bring the program down.
 */
#include "gui/diagnostics/sentry_diagnostics.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "foundation/diagnostics/sentry.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/settings/setting_value.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"
#include "foundation/text/thread_regex.h"
#include "gui/diagnostics/crash_reports.h"
#include "gui/seams/clock.h"
#include "gui/service/service_utils.h"
#include "gui/text_format.h"
#include "platform/event_log/journal_reader.h"
#include "platform/services/service_control.h"

namespace veq {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookBack = 24h;
constexpr int kMaxEvents = 20;
constexpr const char* kLastCrashCheck = "sentryCrashLastCheck";

// The service manager's entries that tell of a failure: a start job failed, the unit failed,
// its process exited badly, a restart was scheduled.
constexpr std::string_view kServiceFailureIds[] = {
    "be02cf6855d2428ba40df7e9d022f03d", "d9b373ed55a64feb8242e02dbe79a49c",
    "98e322203f7a4ed290d09fe03c09fe15", "5eb03494b6584870a536b337290809b3"};
// systemd-coredump's entry for a process that dumped core.
constexpr std::string_view kCoredumpId = "fc2e22bc6ee647b6b90729ab34a250b1";

std::chrono::system_clock::time_point FromDateTime(TDateTime value) {
  // TDateTime counts days as a double, so 1.5 days after the Unix epoch gives 129,600,000 ms.
  // Rounding matters because the product can land a fraction below the whole millisecond, which a
  // plain cast would cut off.
  const double ms = (value.Days - kUnixEpochDays) * 86400000.0;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(std::llround(ms)));
}

TDateTime ToDateTime(std::chrono::system_clock::time_point time) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return {static_cast<double>(ms) / 86400000.0 + kUnixEpochDays};
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
  return DateTimeToIso8601(ToDateTime(time));
}

// Fields that are the journal's own (trusted "_" and address "__" fields), the event's id, or
// the crashed process's environment (which can hold secrets), its /proc copies and open files
// (bulk) stay out of an event object.
bool IsEventItem(std::string_view name) {
  // For example, "COREDUMP_EXE" and "MESSAGE" pass, while "_PID" and "COREDUMP_PROC_MAPS" do not.
  return !name.starts_with('_') && name != "MESSAGE_ID" && name != "COREDUMP" &&
         name != "COREDUMP_ENVIRON" && name != "COREDUMP_OPEN_FDS" &&
         !name.starts_with("COREDUMP_PROC_");
}

nlohmann::ordered_json EventObject(const TJournalEntry& entry) {
  nlohmann::ordered_json event;
  event["eventId"] = entry.Field("MESSAGE_ID");
  event["time"] = IsoTime(entry.Time());
  for (const auto& [name, value] : entry.Fields) {
    if (IsEventItem(name)) event[name] = TSentry::ScrubText(value);
  }
  return event;
}

bool IsServiceFailure(const TJournalEntry& entry) {
  // Checks both the unit and the id on the entry itself, so ServiceEvents does not depend on how
  // the reader combines the query's matches.
  if (!EqualsIgnoreAsciiCase(entry.Field("UNIT"), kServiceUnitName)) return false;
  const std::string id = entry.Field("MESSAGE_ID");
  for (const std::string_view failure : kServiceFailureIds) {
    if (id == failure) return true;
  }
  return false;
}

nlohmann::ordered_json ServiceEvents() {
  TJournalQuery query;
  query.Matches.push_back("UNIT=" + std::string(kServiceUnitName));
  for (const std::string_view id : kServiceFailureIds) {
    query.Matches.push_back("MESSAGE_ID=" + std::string(id));
  }
  query.Since = Now() - kLookBack;
  query.MaxCount = kMaxEvents;
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const TJournalEntry& entry : JournalReader()->Query(query)) {
    if (IsServiceFailure(entry)) events.push_back(EventObject(entry));
  }
  return events;
}

bool ProgramFileExists(std::string_view name) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as missing.
  return std::filesystem::exists(Paths().AppDir + std::string(name), error);
}

void AddServiceStatus(nlohmann::ordered_json& extra) {
  const TServiceMainStatus status = TServiceUtils::GetServiceMainStatus();
  switch (status.FailedStep) {
    case TServiceQueryStep::None:
      extra["win32ExitCode"] = status.ExitCode;
      extra["serviceSpecificExitCode"] = status.SpecificExitCode;
      extra["checkPoint"] = 0;
      extra["waitHint"] = 0;
      break;
    case TServiceQueryStep::Manager:
      extra["scmOpenError"] = "OpenSCManager: " + status.Error;
      break;
    case TServiceQueryStep::Service:
      extra["scmOpenError"] = "OpenService: " + status.Error;
      break;
    case TServiceQueryStep::Status:
      extra["scmOpenError"] = "QueryServiceStatusEx: " + status.Error;
      break;
  }
}

// The program that dumped core: the file name of its executable, else its command name.
std::string CrashedProgram(const TJournalEntry& entry) {
  const std::string exe = entry.Field("COREDUMP_EXE");
  if (!exe.empty()) return std::filesystem::path(exe).filename().string();
  return entry.Field("COREDUMP_COMM");
}

// The module and offset of the innermost frame of the stack trace in the entry's message
// ("#0  0x00007f… raise (libc.so.6 + 0x3bd41)"); empty when the trace has none.
void CrashFrame(const TJournalEntry& entry, std::string& module, std::string& offset) {
  // Compiled once and shared by later calls. From "#0  0x00007f12 raise (libc.so.6 + 0x3bd41)" the
  // first group takes "libc.so.6" and the second "0x3bd41".
  static const TThreadRegex kFrame =
      TThreadRegex::Compile(R"(#0\s+0x[0-9a-fA-F]+\s.*\((\S+) \+ (0x[0-9a-fA-F]+)\))");
  const TRegexMatch match = kFrame.Match(entry.Field("MESSAGE"));
  // Three groups are the whole match and the two captures. Without a match the outputs keep the
  // caller's values, which are empty strings in ReportRecentCrashes.
  if (match.Success && match.Groups.size() == 3) {
    module = match.Groups[1].Value;
    offset = match.Groups[2].Value;
  }
}

std::chrono::system_clock::time_point CrashScanStart(IRegUtils& registry) {
  const std::string stored = registry.getRegSetting(kLastCrashCheck);
  if (!stored.empty()) {
    try {
      return FromDateTime(Iso8601ToDateTime(stored));
    } catch (const std::exception&) {
    }
  }
  // Reached on the first run and when the stored time does not parse, so a damaged value costs no
  // more than a fresh 24-hour scan.
  return Now() - kLookBack;
}

}  // namespace

std::string TSentryDiagnostics::ServiceStatusName(int state) {
  static constexpr const char* kNames[] = {"STOPPED", "START_PENDING",    "STOP_PENDING",
                                           "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING",
                                           "PAUSED"};
  // States count from 1, so 4 gives "RUNNING"; 0 or 9 falls through to "UNKNOWN_0" or "UNKNOWN_9".
  if (state >= 1 && state <= 7) return kNames[state - 1];
  return "UNKNOWN_" + std::to_string(state);
}

bool TSentryDiagnostics::IsInTempFolder(const std::string& folder) {
  std::string path = AsciiLowerCase(folder);
  // Both sides end in a slash so that only whole folder names match: "/tmpfiles/app" is not inside
  // "/tmp/", but "/tmp" itself is. The comparison ignores ASCII case on both sides.
  if (!path.ends_with('/')) path += '/';
  const char* variable = ::getenv("TMPDIR");
  std::string temp = variable != nullptr && *variable != '\0' ? variable : "/tmp/";
  std::error_code error;
  // Resolves links in the temporary folder's path and works even if its last parts do not exist.
  // On an error the unresolved path is used.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(temp, error);
  if (!error) temp = canonical.string();
  temp = AsciiLowerCase(temp);
  if (!temp.ends_with('/')) temp += '/';
  return path.starts_with(temp) || path.find("/temp/") != std::string::npos ||
         path.find("/tmp/") != std::string::npos;
}

// Fields are added one by one and serialized after the catch, so a step that throws costs only
// itself and the fields after it. The journal query comes last, and its failure leaves the rest of
// the object intact.
std::string TSentryDiagnostics::BuildServiceDownExtra() {
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();
  try {
    const std::string exeDir = Paths().AppDir;
    extra["exeDir"] = TSentry::ScrubText(exeDir);
    extra["exeInTemp"] = IsInTempFolder(exeDir);
    extra["serviceName"] = "VEQService";
    extra["serviceExeExists"] = ProgramFileExists(kServiceProgramName);
    extra["veqcoreExists"] = ProgramFileExists(kCoreLibraryName);
    extra["serviceStatus"] = ServiceStatusName(TServiceUtils::ServiceGetStatus());
    extra["servicePid"] = TServiceUtils::GetServicePID();
    AddServiceStatus(extra);
    extra["scmEvents"] = ServiceEvents();
  } catch (...) {
  }
  return WriteJson(extra);
}

std::string TSentryDiagnostics::ReadServiceLogTail(int maxLines) {
  try {
    std::vector<std::string> lines = TFileUtils::ReadFileLines(Paths().ServiceLogFile);
    // The last line's end starts no line of its own.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Clamped at both ends: a negative maxLines gives 0 and an empty tail, and a short log is
    // taken whole. With 250 lines and maxLines 100 the loop starts at index 150.
    const size_t count = std::min(lines.size(), static_cast<size_t>(std::max(maxLines, 0)));
    std::string tail;
    for (size_t i = lines.size() - count; i < lines.size(); ++i) tail += lines[i] + "\r\n";
    return TSentry::ScrubText(tail);
  } catch (...) {
    return {};
  }
}

void TSentryDiagnostics::ReportRecentCrashes() {
  try {
    const ICrashReportsPtr reports = CrashReports();
    // Returns before the last-check time is touched, so crashes found while reporting is off are
    // not marked as seen.
    if (!reports->IsInitialized()) return;
    const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false);
    if (!registry) return;
    TJournalQuery query;
    query.Matches.push_back("MESSAGE_ID=" + std::string(kCoredumpId));
    query.Since = CrashScanStart(*registry);
    query.MaxCount = kMaxEvents;
    for (const TJournalEntry& entry : JournalReader()->Query(query)) {
      const std::string program = CrashedProgram(entry);
      // The journal holds core dumps of other programs too; only the desktop program and the
      // service are reported.
      if (!EqualsIgnoreAsciiCase(program, kGuiProgramName) &&
          !EqualsIgnoreAsciiCase(program, kServiceProgramName)) {
        continue;
      }
      std::string module, offset;
      CrashFrame(entry, module, offset);
      std::string signal = entry.Field("COREDUMP_SIGNAL_NAME");
      if (signal.empty()) signal = entry.Field("COREDUMP_SIGNAL");
      TCrashMessage message;
      // A SIGABRT in the frame above reads "... in libc.so.6 (SIGABRT @ 0x3bd41)". Module and
      // offset stay blank when the trace has no such frame.
      message.Message =
          FormatText("Application_Crash: %s in %s (%s @ %s)", {program, module, signal, offset});
      message.Extra = WriteJson(EventObject(entry));
      reports->CaptureMessage(message);
    }
    // Stored only after the loop has finished, even if it found nothing. If a query or a report
    // throws, the old time stays and the next run scans the same period again, so a crash may be
    // reported twice rather than lost.
    registry->setRegSetting(kLastCrashCheck, IsoTime(Now()));
  } catch (...) {
  }
}

}  // namespace veq
