#include "foundation/diagnostics/sentry_envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace veq {
namespace {

using std::chrono::December;
using std::chrono::hours;
using std::chrono::May;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year;
using namespace std::chrono_literals;
using namespace std::string_literals;

// 2024-05-01 11:45:07.123 UTC.
const system_clock::time_point kNow =
    sys_days(year(2024) / May / 1) + hours(11) + minutes(45) + seconds(7) + milliseconds(123);

TEST(SentryEnvelopeTest, JsonEscapeKeepsTextAndGivesValidJson) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"plain / slash", "plain / slash"},
      {"say \"hi\" \\ there", R"(say \"hi\" \\ there)"},
      {"tab\tlf\ncr\r", R"(tab\tlf\ncr\r)"},
      {"\x01\x08\x0c\x1f"s, R"(\u0001\u0008\u000C\u001F)"},
      {"nul \0 end"s, R"(nul \u0000 end)"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(JsonEscape(c.text), c.escaped);
    EXPECT_EQ(nlohmann::json::parse("\"" + JsonEscape(c.text) + "\"").get<std::string>(), c.text);
  }
  // A byte that is not UTF-8 cannot go into JSON as it is.
  EXPECT_EQ(JsonEscape("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(SentryEnvelopeTest, TimestampIsUtcWithMilliseconds) {
  EXPECT_EQ(FormatSentryTimestamp(kNow), "2024-05-01T11:45:07.123Z");
  EXPECT_EQ(
      FormatSentryTimestamp(sys_days(year(1999) / December / 31) + hours(23) + milliseconds(5)),
      "1999-12-31T23:00:00.005Z");
}

TEST(SentryEnvelopeTest, ScrubTextHidesUserFoldersAndAddresses) {
  struct Case {
    std::string text, scrubbed;
  } cases[] = {
      {R"(Cannot open C:\Users\Alice\AppData\list.txt from https://example.com/a?b=1)",
       R"(Cannot open C:\Users\<user>\AppData\list.txt from <url>)"},
      {R"(c:\USERS\bob.smith "x")", R"(C:\Users\<user> "x")"},
      {R"(C:\Users\Carol/Desktop)", R"(C:\Users\<user>/Desktop)"},
      {"/home/alice/.config/tessaline/app.json", "/home/<user>/.config/tessaline/app.json"},
      {"at /root/.cache and /root", "at /<user>/.cache and /<user>"},
      {"/srv/root/x /rootfs", "/srv/root/x /rootfs"},
      {"see \"HTTP://Host/x\" <https://a.b/c> http:/no", "see \"<url>\" <<url>> http:/no"},
      {"nothing to hide", "nothing to hide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ScrubText(c.text), c.scrubbed);
  }
}

TEST(SentryEnvelopeTest, NetworkErrorsAreFailedDownloads) {
  struct Case {
    std::string msg;
    bool network;
  } cases[] = {
      {"Filter download failed: Connection refused", true},
      {"DOWNLOAD ERROR: TIMED OUT", true},
      {"download: Socket Error # 10060", true},
      {"Download of list 2: host not found", true},
      {"Connection refused", false},
      {"Download finished", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(IsNetworkError(c.msg), c.network);
  }
}

TEST(SentryEnvelopeTest, EventIdsAreNewLowerCaseHex) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string id = NewEventId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 20u);
}

TEST(SentryEnvelopeTest, BreadcrumbsAreCutThenScrubbed) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::vector<TSentryBreadcrumb> breadcrumbs = {
      {kNow, "INFO", std::string(800, 'x')},
      {kNow, "WARNING", std::string(499, 'y') + emoji},
      {kNow + seconds(1), "ERROR", "at /home/dave/x https://e.com/" + std::string(600, 'z')},
  };
  const std::string json = BuildBreadcrumbsJson(breadcrumbs);
  const auto parsed = nlohmann::json::parse(json);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0]["message"], std::string(500, 'x'));
  EXPECT_EQ(parsed[1]["message"], std::string(499, 'y'));  // no half character
  EXPECT_EQ(parsed[2]["message"], "at /home/<user>/x <url>");
  EXPECT_EQ(parsed[1]["level"], "warning");
  EXPECT_EQ(
      json.substr(0, 90),
      R"([{"timestamp":"2024-05-01T11:45:07.123Z","type":"default","category":"log","level":"info",)");
  EXPECT_EQ(BuildBreadcrumbsJson({}), "[]");
}

const TSentryEndpoint kEndpoint{
    "ingest.example.test", "42", "0123456789abcdef0123456789abcdef", {}};
const TSentryScope kScope{"service", "veq-linux@1.2.3", "", "6.1.0-18-amd64"};

TEST(SentryEnvelopeTest, EnvelopeIsExact) {
  TSentryEvent event;
  event.EventId = "00112233445566778899aabbccddeeff";
  event.Level = "error";
  event.ExceptionType = "LogError";
  event.ExceptionValue =
      "Gr\xC3\xB6\xC3\x9F"
      "e \"q\" \\ \t\x01";
  event.Breadcrumbs = R"([{"m":1}])";
  event.Frames = R"([{"f":2}])";
  const std::string line3 =
      R"({"event_id":"00112233445566778899aabbccddeeff","timestamp":"2024-05-01T11:45:07.123Z",)"
      R"("platform":"other","level":"error","release":"veq-linux@1.2.3",)"
      R"("environment":"production","server_name":null,"tags":{"component":"service"},)"
      R"("user":null,"contexts":{"os":{"name":"Linux","version":"6.1.0-18-amd64"}},)"
      R"("breadcrumbs":{"values":[{"m":1}]},"exception":{"values":[{"type":"LogError",)"
      "\"value\":\"Gr\xC3\xB6\xC3\x9F"
      R"(e \"q\" \\ \t\u0001","mechanism":{"type":"generic",)"
      R"("handled":true},"stacktrace":{"frames":[{"f":2}]}}]},"extra":{}})";
  EXPECT_EQ(
      BuildSentryEnvelope(kEndpoint, kScope, event, kNow),
      R"({"event_id":"00112233445566778899aabbccddeeff","sent_at":"2024-05-01T11:45:07.123Z",)"
      R"("dsn":"https://0123456789abcdef0123456789abcdef@ingest.example.test/42"})"
      "\n{\"type\":\"event\",\"length\":" +
          std::to_string(line3.size()) + "}\n" + line3 + "\n");
  EXPECT_TRUE(nlohmann::json::accept(line3));
}

TEST(SentryEnvelopeTest, EnvelopeCarriesUserFingerprintExtraAndAttachment) {
  TSentryScope scope = kScope;
  scope.UserId = "user \"7\"";
  TSentryEvent event;
  event.EventId = "00112233445566778899aabbccddeeff";
  event.Level = "error";
  event.ExceptionType = "Message";
  event.ExceptionValue = "m";
  event.Handled = false;
  event.Fingerprint = "fp/1";
  event.Extra = "{\"k\":\"\xC3\xA9\xF0\x9F\x98\x80\"}";
  event.AttachmentName = "log.txt";
  // 70000 characters, the last 65536 of them two-byte ones, the first reaching C:\Users\<name>.
  event.Attachment = R"(C:\Users\Alice\)" + std::string(70000 - 15 - 65536, 'a');
  for (int i = 0; i < 65536; ++i) event.Attachment += "\xC3\xA9";

  const std::string envelope = BuildSentryEnvelope(kEndpoint, scope, event, kNow);
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < envelope.size();) {
    const std::size_t end = envelope.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(envelope.substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u);
  const auto body = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(body["user"], nlohmann::json::parse(R"({"id":"user \"7\""})"));
  EXPECT_NE(lines[2].find(R"("fingerprint":["fp/1"],"exception":)"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("handled":false})"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("extra":{"k":"\u00E9\uD83D\uDE00"}})"), std::string::npos);
  EXPECT_EQ(body["extra"]["k"], "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(lines[3], R"({"type":"attachment","length":131072,"filename":"log.txt",)"
                      R"("content_type":"text/plain"})");
  EXPECT_EQ(lines[4].size(), 131072u);
  EXPECT_EQ(lines[4].substr(0, 2), "\xC3\xA9");

  // Without a name the attachment stays home.
  event.AttachmentName.clear();
  const std::string withoutAttachment = BuildSentryEnvelope(kEndpoint, scope, event, kNow);
  EXPECT_EQ(std::count(withoutAttachment.begin(), withoutAttachment.end(), '\n'), 3);
}

}  // namespace
}  // namespace veq
