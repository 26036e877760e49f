#pragma once
// The texts of a crash report: the envelope that TSentry posts (header, event item and an
// optional text attachment, each on its own line), built by hand so that its form is exact, and
// the helpers every text passes through before it leaves the machine.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostics/sentry_endpoint.h"

namespace veq {

// One recorded log line.
struct TSentryBreadcrumb {
  std::chrono::system_clock::time_point Timestamp;
  std::string Level;  // the log status, e.g. "ERROR"
  std::string Message;
};

// The reporter's settings at the time of an event.
struct TSentryScope {
  std::string Component;  // the tag "component": "service" or "gui"
  std::string Release;    // "veq-linux@" and the build string
  std::string UserId;     // empty: the user is null
  std::string OsVersion;  // the kernel release
};

// One event. The texts are taken as they are (scrubbed by the caller); the JSON parts are
// already built.
struct TSentryEvent {
  std::string EventId;
  std::string Level;  // "error" or "warning"
  std::string ExceptionType;
  std::string ExceptionValue;
  bool Handled = true;
  std::string Frames = "[]";       // BuildStackFrames
  std::string Breadcrumbs = "[]";  // BuildBreadcrumbsJson
  std::string Fingerprint;         // empty: none
  std::string Extra;               // the compact JSON text of an object; empty: {}
  // The attachment goes along only when both are given; it is scrubbed and cut here.
  std::string AttachmentName;
  std::string Attachment;
};

// The body of a JSON string: tab, line feed and carriage return as \t, \n and \r, the quotation
// mark and the backslash escaped, other characters below U+0020 as \u00XX (upper-case hex);
// everything else, non-ASCII and "/" included, unchanged. Invalid UTF-8 becomes U+FFFD so the
// result is always valid JSON.
std::string JsonEscape(std::string_view text);

// UTC as "yyyy-mm-ddThh:nn:ss.zzzZ".
std::string FormatSentryTimestamp(std::chrono::system_clock::time_point time);

// User folders and web addresses replaced: "C:\Users\<name>" (any letter case) by
// "C:\Users\<user>", "/home/<name>" by "/home/<user>", a top-level "/root" by "/<user>", then
// every http or https address by "<url>".
std::string ScrubText(std::string_view value);

// A failed download: the message mentions "download" and a connection or time-out failure.
bool IsNetworkError(std::string_view msg);

// A new random event id: 32 lower-case hexadecimal digits.
std::string NewEventId();

// The breadcrumbs (oldest first) as a JSON array; each message cut to its first 500 UTF-16
// units, then scrubbed.
std::string BuildBreadcrumbsJson(const std::vector<TSentryBreadcrumb>& breadcrumbs);

// The whole envelope; every line ends with a line feed.
std::string BuildSentryEnvelope(const TSentryEndpoint& endpoint, const TSentryScope& scope,
                                const TSentryEvent& event,
                                std::chrono::system_clock::time_point now);

}  // namespace veq
