#pragma once
// What the desktop program tells its maker when protection fails on a user's machine: the state
// of the service (its status, its exit codes and its recent failures in the journal), the tail
// of the service log, and the crashes of the system's own programs since the last scan. Every
// operation swallows its own errors: what cannot be read is left out of the report.

#include <string>

namespace veq {

class TSentryDiagnostics {
 public:
  // The service-down data as compact JSON text of an object, keys in a fixed order; any error
  // ends the building and gives what was built.
  static std::string BuildServiceDownExtra();
  // The last `maxLines` lines of the service log, each ended by CR LF, scrubbed; empty when the
  // log is missing or unreadable.
  static std::string ReadServiceLogTail(int maxLines);
  // Reports each crash of TessalineGUI or TessalineService that the journal recorded since
  // "sentryCrashLastCheck" (24 hours back without one), then stores the scan's time there.
  // Only while crash reporting is initialised.
  static void ReportRecentCrashes();
  // Whether `folder` lies in the user's temporary folder ($TMPDIR, else "/tmp/") or in any
  // folder named "tmp" or "temp".
  static bool IsInTempFolder(const std::string& folder);
  // "STOPPED" … "PAUSED" for the service states 1 to 7, else "UNKNOWN_" + the number.
  static std::string ServiceStatusName(int state);
};

}  // namespace veq
