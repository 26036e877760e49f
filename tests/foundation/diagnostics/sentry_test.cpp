/*
 * Runs the error reporter against a local HTTPS server and checks what is posted, when, and in
 * what exact form. SentryTest owns the server and a reporter with a fixed clock; a test calls
 * Init, logs or captures something, then calls Sent, which waits for the sender and splits the
 * posted bodies into lines. A derived fixture makes the server stall, to check that logging and
 * shutdown stay within time limits. The last two tests use the process-wide TSentry instead, whose
 * state outlives a test, so both leave it shut down.
 */
#include "foundation/diagnostics/sentry.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/log.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

using std::chrono::hours;
using std::chrono::May;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::steady_clock;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year;
using namespace std::chrono_literals;
using test::HttpsTestServer;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// 2024-05-01 11:45:07.123 UTC.
const system_clock::time_point kReportNow =
    sys_days(year(2024) / May / 1) + hours(11) + minutes(45) + seconds(7) + milliseconds(123);

// One posted envelope, split into its lines.
struct Envelope {
  // An event envelope has three lines: envelope header, item header and event, hence index 2. at()
  // throws on a shorter envelope, so the test fails instead of reading past the end.
  std::vector<std::string> Lines;
  nlohmann::json Event() const { return nlohmann::json::parse(Lines.at(2)); }
};

// The event carries the running kernel's release, so the expected text has to be read at run time.
std::string KernelRelease() {
  utsname name{};
  uname(&name);
  return name.release;
}

class SentryTest : public ::testing::Test {
 protected:
  // The clock always returns kReportNow, which lets the tests compare time stamps as plain text.
  explicit SentryTest(HttpsTestServer::Mode mode = HttpsTestServer::Mode::Answer)
      : sink_(mode),
        reporter_(TSentryEndpoint{sink_.Host(), "42", std::string(kKey), sink_.CaFile()},
                  [] { return kReportNow; }) {}

  // May be called more than once on the same reporter: a later call replaces the permission
  // callback, while breadcrumbs and the event count carry on.
  void Init(TSentryIsAllowed isAllowed = [] { return true; }) {
    reporter_.Init("service", "1.2.3", std::move(isAllowed), "", false);
  }

  // Everything posted once the sender has gone idle.
  std::vector<Envelope> Sent() {
    // Has to come before Requests(): posting happens in the background, and reading the server's
    // list too early would miss events.
    EXPECT_TRUE(reporter_.Flush(20000));
    std::vector<Envelope> envelopes;
    for (const test::HttpRequest& request : sink_.Requests()) {
      EXPECT_EQ(request.Method, "POST");
      EXPECT_EQ(request.Target, "/api/42/envelope/?sentry_key=" + std::string(kKey));
      EXPECT_EQ(request.Header("Content-Type"), "application/x-sentry-envelope");
      Envelope envelope;
      // A final newline adds no empty line: "a\nb\n" gives "a" and "b", then pos is 4, the size,
      // and the loop ends. Without a final newline the last piece runs to the end of the body.
      for (std::size_t pos = 0; pos < request.Body.size();) {
        std::size_t end = request.Body.find('\n', pos);
        if (end == std::string::npos) end = request.Body.size();
        envelope.Lines.push_back(request.Body.substr(pos, end - pos));
        pos = end + 1;
      }
      envelopes.push_back(std::move(envelope));
    }
    return envelopes;
  }

  // The order of these two members matters. The reporter's endpoint is made from the server's host
  // and CA file, so the server must be built first; it is also destroyed last, after the reporter
  // has gone.
  HttpsTestServer sink_;
  TSentryReporter reporter_;
};

TEST_F(SentryTest, AnErrorLoggedTwiceIsSentOnce) {
  Init();
  reporter_.HandleLog("ERROR", "[Engine] Build failed");
  reporter_.HandleLog("ERROR", "[Engine] Build failed");
  ASSERT_EQ(Sent().size(), 1u);
}

TEST_F(SentryTest, AtMostTwentyEventsPerProcess) {
  Init();
  // The texts all differ, so the missing events are due to the limit and not to the check for
  // duplicates. Numbers 0 to 19 go out, 20 to 24 are dropped.
  for (int i = 0; i < 25; ++i) reporter_.HandleLog("ERROR", "failure " + std::to_string(i));
  // A second Init keeps the count.
  Init();
  // If Init reset the count, this message would be sent and would be the last event instead of
  // "failure 19".
  reporter_.CaptureMessage("one more");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent.back().Event()["exception"]["values"][0]["value"], "failure 19");
}

// A refused connection alone does not lower the level: the pipe's failure stays an error, while
// the failed filter download is sent as a warning.
TEST_F(SentryTest, FailedDownloadsAreWarnings) {
  Init();
  reporter_.HandleLog("ERROR", "Filter 2 download failed: CONNECTION REFUSED");
  reporter_.HandleLog("ERROR", "Pipe: connection refused");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Event()["level"], "warning");
  EXPECT_EQ(sent[1].Event()["level"], "error");
}

// Compares the text byte for byte, so member order, escaping and the absence of spaces all count.
// The event id and the stack frames differ from run to run, so they are taken out of the sent text
// first.
TEST_F(SentryTest, EnvelopeIsExact) {
  Init();
  reporter_.HandleLog("INFO", "[Core] Starting.");
  // Quotes, a backslash, a tab, U+0001, non-ASCII and a character outside the BMP.
  const std::string msg =
      "Gr\xC3\xB6\xC3\x9F"
      "e \"q\" \\ \t\x01 \xF0\x9F\x98\x80";
  // Quotes, backslashes and control characters are escaped, while non-ASCII text stays raw UTF-8.
  // Both literals are split before the e because \x9F followed directly by e would be read as one
  // longer hex escape.
  const std::string escaped =
      "Gr\xC3\xB6\xC3\x9F"
      R"(e \"q\" \\ \t\u0001 )"
      "\xF0\x9F\x98\x80";
  reporter_.HandleLog("ERROR", msg);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto& lines = sent[0].Lines;
  ASSERT_EQ(lines.size(), 3u);

  // The text {"event_id":" is 13 characters long, and the id after it has 32.
  const std::string id = lines[0].substr(13, 32);
  EXPECT_EQ(lines[0], R"({"event_id":")" + id + R"(","sent_at":"2024-05-01T11:45:07.123Z",)" +
                          R"("dsn":"https://)" + std::string(kKey) + "@" + sink_.Host() +
                          R"(/42"})");
  // The length counts the bytes of the event line without its newline.
  EXPECT_EQ(lines[1], R"({"type":"event","length":)" + std::to_string(lines[2].size()) + "}");

  // The frames come from the running program: checked for form, then left out.
  std::string event = lines[2];
  // The 9 is the length of "frames": with its quotes and colon, so framesAt points at the opening
  // bracket of the array.
  const std::size_t framesAt = event.find(R"("frames":)") + 9;
  // The two braces close the stacktrace and the exception entry, so the frames array ends just
  // before them. The search runs from the back because this tail comes after the frames.
  const std::size_t framesEnd = event.rfind(R"(}}]},"extra":)");
  const auto frames = nlohmann::json::parse(event.substr(framesAt, framesEnd - framesAt));
  EXPECT_TRUE(frames.is_array());
  event.replace(framesAt, framesEnd - framesAt, "[]");

  // Both log lines become breadcrumbs. The error is recorded before its own event is built, so it
  // is the last one in its own list.
  const std::string crumb = R"({"timestamp":"2024-05-01T11:45:07.123Z","type":"default",)"
                            R"("category":"log",)";
  EXPECT_EQ(
      event,
      R"({"event_id":")" + id + R"(","timestamp":"2024-05-01T11:45:07.123Z",)" +
          R"("platform":"other","level":"error","release":"veq-linux@1.2.3",)" +
          R"("environment":"production","server_name":null,)" +
          R"("tags":{"component":"service"},"user":null,)" +
          R"("contexts":{"os":{"name":"Linux","version":")" + KernelRelease() + R"("}},)" +
          R"("breadcrumbs":{"values":[)" + crumb +
          R"("level":"info","message":"[Core] Starting."},)" + crumb +
          R"("level":"error","message":")" + escaped + R"("}]},)" +
          R"("exception":{"values":[{"type":"LogError","value":")" + escaped +
          R"(","mechanism":{"type":"generic","handled":true},"stacktrace":{"frames":[]}}]},)" +
          R"("extra":{}})");
  // Parsing undoes the escaping and must give back the logged text unchanged.
  EXPECT_EQ(sent[0].Event()["exception"]["values"][0]["value"], msg);
}

TEST_F(SentryTest, KeepsTheLastHundredBreadcrumbsOldestFirst) {
  Init();
  for (int i = 0; i < 105; ++i) reporter_.HandleLog("INFO", "line " + std::to_string(i));
  reporter_.HandleLog("WARNING", std::string(800, 'w'));
  reporter_.HandleLog("ERROR", "the error");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto crumbs = sent[0].Event()["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs[0]["message"], "line 7");
  EXPECT_EQ(crumbs[97]["message"], "line 104");
  EXPECT_EQ(crumbs[98]["message"], std::string(500, 'w'));
  EXPECT_EQ(crumbs[98]["level"], "warning");
  EXPECT_EQ(crumbs[99]["message"], "the error");
}

TEST_F(SentryTest, UserFoldersAndAddressesAreScrubbed) {
  Init();
  reporter_.HandleLog("ERROR",
                      R"(Cannot read C:\Users\Alice\AppData\list.txt from https://example.com/f)");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto event = sent[0].Event();
  // Only the user's folder name is replaced within the path, but the web address goes as a whole.
  // The breadcrumb needs the same scrubbing as the exception, since both are sent.
  const std::string scrubbed = R"(Cannot read C:\Users\<user>\AppData\list.txt from <url>)";
  EXPECT_EQ(event["exception"]["values"][0]["value"], scrubbed);
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], scrubbed);
}

TEST_F(SentryTest, NothingIsSentWithoutPermission) {
  // A callback that throws and a missing callback both count as a refusal, and neither may raise
  // an error in the code that logs.
  const std::vector<std::pair<const char*, TSentryIsAllowed>> callbacks = {
      {"denies", [] { return false; }},
      {"throws", []() -> bool { throw std::runtime_error("settings gone"); }},
      {"missing", nullptr},
  };
  for (const auto& [name, callback] : callbacks) {
    SCOPED_TRACE(name);
    Init(callback);
    reporter_.HandleLog("ERROR", std::string("refused ") + name);
    reporter_.CaptureMessage(std::string("message ") + name);
    reporter_.CaptureException(std::make_exception_ptr(std::runtime_error(name)), true);
  }
  EXPECT_TRUE(Sent().empty());
  // Breadcrumbs were still recorded, and the denied events were not counted as seen.
  Init();
  // The same text as the first refused error: had the refusal marked it as seen, it would now be
  // dropped as a duplicate.
  reporter_.HandleLog("ERROR", "refused denies");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Three refused errors and this one. CaptureMessage and CaptureException leave no breadcrumb.
  EXPECT_EQ(sent[0].Event()["breadcrumbs"]["values"].size(), 4u);
}

TEST_F(SentryTest, ThePermissionCallbackMayUseTheReporter) {
  // The settings store asks under its own lock, and may be logging on another thread: the
  // reporter must not hold its lock while it asks.
  Init([this] {
    // An INFO line adds a breadcrumb but no event, so it does not ask for permission again and the
    // callback does not call itself without end.
    reporter_.HandleLog("INFO", "asked");
    return reporter_.IsInitialized();
  });
  reporter_.HandleLog("ERROR", "re-entered");
  ASSERT_EQ(Sent().size(), 1u);
}

TEST_F(SentryTest, ExceptionsAreReportedByClassName) {
  Init();
  reporter_.CaptureException(std::make_exception_ptr(VeqRulesException("bad rule")), false);
  reporter_.CaptureException(std::make_exception_ptr(std::out_of_range("index")), true);
  // A null exception pointer is ignored, so the five captures give four events and the one from
  // CaptureLogError has index 2.
  reporter_.CaptureException(nullptr, true);
  try {
    throw VeqOSException(2, "open");
  } catch (...) {
    // Has to be called inside the catch block: the type comes from the exception being handled,
    // the value from the text given here.
    reporter_.CaptureLogError("while handling");
  }
  // The second argument is JSON that becomes "extra", and the last one becomes a fingerprint list
  // with one entry. As the third is empty, the fourth is left out and the envelope keeps its three
  // lines.
  reporter_.CaptureMessage("explicit", R"({"list":2})", "", "ignored without a name", "fp");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  const auto exception = [&](std::size_t i) { return sent[i].Event()["exception"]["values"][0]; };
  EXPECT_EQ(exception(0)["type"], "VeqRulesException");
  EXPECT_EQ(exception(0)["value"], "bad rule");
  EXPECT_EQ(exception(0)["mechanism"]["handled"], false);
  // The standard type keeps its std:: prefix, while the program's own exceptions appear by their
  // bare class names.
  EXPECT_EQ(exception(1)["type"], "std::out_of_range");
  EXPECT_EQ(exception(2)["type"], "VeqOSException");
  EXPECT_EQ(exception(2)["value"], "while handling");
  EXPECT_EQ(exception(3)["type"], "Message");
  EXPECT_EQ(sent[3].Event()["fingerprint"], nlohmann::json::parse(R"(["fp"])"));
  EXPECT_EQ(sent[3].Event()["extra"]["list"], 2);
  EXPECT_EQ(sent[3].Lines.size(), 3u);
}

TEST_F(SentryTest, NothingBeforeInitOrAfterShutdown) {
  reporter_.HandleLog("ERROR", "too early");
  EXPECT_FALSE(reporter_.IsInitialized());
  Init();
  reporter_.HandleLog("ERROR", "in time");
  EXPECT_TRUE(reporter_.Flush(20000));
  reporter_.Shutdown();
  EXPECT_FALSE(reporter_.IsInitialized());
  reporter_.HandleLog("ERROR", "too late");
  EXPECT_TRUE(reporter_.Flush(0));  // no sender any more
  const auto requests = sink_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].Body.find("in time"), std::string::npos);
  // Searches the whole body, so a breadcrumb kept from before Init would fail the test as well.
  EXPECT_EQ(requests[0].Body.find("too early"), std::string::npos);
}

class SentryStalledSinkTest : public SentryTest {
 protected:
  // The mode goes through the base constructor because the server is a member of the base and is
  // built there.
  SentryStalledSinkTest() : SentryTest(HttpsTestServer::Mode::Stall) {}
};

TEST_F(SentryStalledSinkTest, LoggingNeverWaitsAndShutdownIsBounded) {
  Init();
  const auto start = steady_clock::now();
  // More than the limit of twenty, so the queue gets as full as it can.
  for (int i = 0; i < 25; ++i) reporter_.HandleLog("ERROR", "stuck " + std::to_string(i));
  // Twenty posts of up to 8 s each would take minutes; queueing them takes no network time
  // (the bound leaves room for building stack frames on a loaded machine).
  EXPECT_LT(steady_clock::now() - start, seconds(15));
  // The first post is still waiting for the stalled server, so Flush gives up when its own time is
  // over and returns false.
  EXPECT_FALSE(reporter_.Flush(100));

  const auto stopping = steady_clock::now();
  reporter_.Shutdown();
  // 2000 ms for the queue, then the post in flight is aborted rather than left to time out
  // (which would take up to 8 s more).
  EXPECT_LT(steady_clock::now() - stopping, milliseconds(7000));
  EXPECT_FALSE(reporter_.IsInitialized());
}

TEST(SentryProcessTest, ProcessReporterFollowsInitAndShutdown) {
  TSentry::Shutdown();  // before Init: nothing to do
  EXPECT_FALSE(TSentry::IsInitialized());
  EXPECT_TRUE(TSentry::Flush(0));
  TSentry::Init(
      "gui", "veq-linux@1.0.0", [] { return true; }, "", false);
  EXPECT_TRUE(TSentry::IsInitialized());
  {
    // The hook is shared by the whole process. The inner block puts the previous one back before
    // Shutdown, so later log lines do not reach the stopped reporter.
    const test::ScopedSeam hook(&LogHook::Set, &TSentry::HandleLog);
    LogHook::Call("ERROR", "through the hook");  // no endpoint in test builds: nothing leaves
  }
  EXPECT_TRUE(TSentry::Flush(1000));
  TSentry::Shutdown();
  EXPECT_FALSE(TSentry::IsInitialized());
  // Scrubbing needs no initialised reporter: it still works after Shutdown.
  EXPECT_EQ(TSentry::ScrubText("/home/eve/x"), "/home/<user>/x");
}

TEST(SentryProcessTest, ReleaseFreesTheReporterAndALaterUseMakesAFreshOne) {
  TSentry::Init(
      "service", "veq-linux@1.0.0", [] { return true; }, "", false);
  ASSERT_TRUE(TSentry::IsInitialized());
  // Called without Shutdown first, so Release has to cope with a reporter that is still
  // initialised.
  TSentry::Release();
  EXPECT_FALSE(TSentry::IsInitialized());  // a fresh reporter, never initialised
  TSentry::Init(
      "service", "veq-linux@1.0.0", [] { return true; }, "", false);
  EXPECT_TRUE(TSentry::IsInitialized());
  TSentry::Shutdown();
  // Leaves no reporter behind for tests that run later in the same process.
  TSentry::Release();
}

}  // namespace
}  // namespace veq
