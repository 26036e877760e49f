#include "foundation/diagnostics/sentry_envelope.h"

#include <time.h>

#include <array>
#include <cstdio>

#include "foundation/guid.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

constexpr std::size_t kBreadcrumbUnits = 500;
constexpr std::size_t kAttachmentUnits = 65536;

void AppendEscapedUnit(std::string& out, unsigned unit) {
  char buf[7];
  std::snprintf(buf, sizeof buf, "\\u%04X", unit & 0xFFFFu);
  out += buf;
}

// The JSON text of the extra data with every character outside U+0020..U+007F escaped as \u
// (a character outside the BMP as its surrogate pair).
std::string EscapeExtra(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0xFFFD;
    const std::size_t n = c < 0x80 ? 1 : DecodeUtf8(json, i, cp);
    if (c < 0x80) cp = c;
    i += n == 0 ? 1 : n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendEscapedUnit(out, 0xD800 + static_cast<unsigned>(cp >> 10));
      AppendEscapedUnit(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
    } else {
      AppendEscapedUnit(out, static_cast<unsigned>(cp));
    }
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + JsonEscape(text) + "\""; }

std::string BuildEvent(const TSentryScope& scope, const TSentryEvent& event,
                       const std::string& timestamp) {
  std::string out;
  out.reserve(512 + event.Frames.size() + event.Breadcrumbs.size() + event.Extra.size());
  out += "{\"event_id\":\"" + event.EventId + "\",\"timestamp\":\"" + timestamp +
         "\",\"platform\":\"other\",\"level\":" + Quoted(event.Level) +
         ",\"release\":" + Quoted(scope.Release) +
         ",\"environment\":\"production\",\"server_name\":null,\"tags\":{\"component\":" +
         Quoted(scope.Component) + "},\"user\":";
  out += scope.UserId.empty() ? "null" : "{\"id\":" + Quoted(scope.UserId) + "}";
  out += ",\"contexts\":{\"os\":{\"name\":\"Linux\",\"version\":" + Quoted(scope.OsVersion) +
         "}},\"breadcrumbs\":{\"values\":" + event.Breadcrumbs + "},";
  if (!event.Fingerprint.empty()) out += "\"fingerprint\":[" + Quoted(event.Fingerprint) + "],";
  out += "\"exception\":{\"values\":[{\"type\":" + Quoted(event.ExceptionType) +
         ",\"value\":" + Quoted(event.ExceptionValue) +
         ",\"mechanism\":{\"type\":\"generic\",\"handled\":" + (event.Handled ? "true" : "false") +
         "},\"stacktrace\":{\"frames\":" + event.Frames +
         "}}]},\"extra\":" + (event.Extra.empty() ? "{}" : EscapeExtra(event.Extra)) + "}";
  return out;
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  // Non-ASCII text and "/" stay as they are; other controls as upper-case \u escapes.
  static constexpr TJsonStringStyle kEnvelopeStyle{.UpperCaseHex = true,
                                                   .ShortBackspaceFormFeed = false};
  return EscapeJsonString(text, kEnvelopeStyle);
}

std::string FormatSentryTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto ms = duration_cast<milliseconds>(time - seconds).count();
  const time_t t = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms));
  return buf;
}

std::string ScrubText(std::string_view value) {
  struct Rule {
    TThreadRegex Regex;
    std::string Replacement;
  };
  static const std::array<Rule, 4> kRules = [] {
    const auto make = [](std::string_view pattern, std::string replacement) {
      Rule rule{{}, std::move(replacement)};
      rule.Regex.Create(pattern);
      return rule;
    };
    return std::array<Rule, 4>{
        make(R"((?i)C:\\Users\\[^\\\/\s"]+)", R"(C:\Users\<user>)"),
        make(R"(/home/[^\\\/\s"]+)", "/home/<user>"),
        make(R"((?<![\w.\-])/root(?![^\\\/\s"]))", "/<user>"),
        make(R"((?i)https?://[^\s"<>]+)", "<url>"),
    };
  }();
  std::string text(value);
  for (const Rule& rule : kRules) {
    if (rule.Regex.Invalid()) continue;
    text = rule.Regex.ReplaceWith(text, [&rule](const TRegexMatch&) { return rule.Replacement; });
  }
  return text;
}

bool IsNetworkError(std::string_view msg) {
  static constexpr std::array<std::string_view, 8> kFailures = {
      "unable to connect", "socket error",           "connection refused", "timed out",
      "timeout",           "network is unreachable", "host not found",     "could not connect"};
  const std::string lower = AsciiLowerCase(msg);
  if (lower.find("download") == std::string::npos) return false;
  for (std::string_view failure : kFailures) {
    if (lower.find(failure) != std::string::npos) return true;
  }
  return false;
}

std::string NewEventId() {
  std::string id;
  id.reserve(32);
  for (char c : NewGuidText()) {
    if (c != '{' && c != '}' && c != '-') id += AsciiLower(c);
  }
  return id;
}

std::string BuildBreadcrumbsJson(const std::vector<TSentryBreadcrumb>& breadcrumbs) {
  std::string out = "[";
  for (const TSentryBreadcrumb& b : breadcrumbs) {
    if (out.size() > 1) out += ',';
    out += "{\"timestamp\":\"" + FormatSentryTimestamp(b.Timestamp) +
           "\",\"type\":\"default\",\"category\":\"log\",\"level\":" +
           Quoted(AsciiLowerCase(b.Level)) +
           ",\"message\":" + Quoted(ScrubText(Utf16Prefix(b.Message, kBreadcrumbUnits))) + "}";
  }
  out += ']';
  return out;
}

std::string BuildSentryEnvelope(const TSentryEndpoint& endpoint, const TSentryScope& scope,
                                const TSentryEvent& event,
                                std::chrono::system_clock::time_point now) {
  const std::string timestamp = FormatSentryTimestamp(now);
  const std::string body = BuildEvent(scope, event, timestamp);
  std::string out = "{\"event_id\":\"" + event.EventId + "\",\"sent_at\":\"" + timestamp +
                    "\",\"dsn\":" + Quoted(endpoint.Dsn()) + "}\n";
  out += "{\"type\":\"event\",\"length\":" + std::to_string(body.size()) + "}\n";
  out += body + "\n";
  if (event.AttachmentName.empty() || event.Attachment.empty()) return out;
  const std::string scrubbed = ScrubText(event.Attachment);
  const std::string_view attachment = Utf16Suffix(scrubbed, kAttachmentUnits);
  out += "{\"type\":\"attachment\",\"length\":" + std::to_string(attachment.size()) +
         ",\"filename\":" + Quoted(event.AttachmentName) + ",\"content_type\":\"text/plain\"}\n";
  out.append(attachment);
  out += '\n';
  return out;
}

}  // namespace veq
