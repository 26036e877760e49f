// The once-per-version checks: an "ERROR" in the service log, and a service that stays down,
// run to their end on their threads.

#include "gui/diagnostics/log_checks.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "tests/gui/diagnostics/diagnostics_fixture.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

class LogChecksTest : public test::DiagnosticsTest {
 protected:
  // The checks call this from their own threads, hence the lock. The callback holds `this`, so it
  // must not be called after the test object is gone.
  TUsageEvent Recorder() {
    return [this](const std::string& category, const std::string& action) {
      std::lock_guard lock(eventsLock_);
      events_.push_back(category + "/" + action);
    };
  }
  // Returns a copy made under the lock, so that the assertions work on a stable list.
  std::vector<std::string> Events() {
    std::lock_guard lock(eventsLock_);
    return events_;
  }

  std::mutex eventsLock_;
  std::vector<std::string> events_;
};

TEST_F(LogChecksTest, AnErrorInTheServiceLogIsReportedOncePerVersion) {
  // The rule under test is that "ERROR" counts only behind the first character of the decoded
  // text. The byte-order mark is not counted, so "ERROR" right behind it is still at position 0
  // and goes unreported, while "12:00 ERROR failed" on the second line is found. The last row
  // holds bytes that are invalid in UTF-8 and must still be searched.
  const struct {
    const char* name;
    const char* log;  // nullptr: no log
    bool reported;
  } kRows[] = {
      {"no log", nullptr, false},
      {"a clean log", "INFO started\nINFO running\n", false},
      {"an ERROR as its first character only", "ERROR at start\nINFO fine\n", false},
      {"an ERROR behind the byte-order mark only",
       "\xEF\xBB\xBF"
       "ERROR at start\n",
       false},
      {"an ERROR further in", "INFO started\n12:00 ERROR failed\n", true},
      {"a log that is not UTF-8", "caf\xE9 ERROR \xFF\n", true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    events_.clear();
    // Empties the marker left by the row before; with "1" still stored, a later row would report
    // nothing.
    UserKey()->setRegSetting("erf", std::string());
    std::filesystem::remove(Paths().ServiceLogFile);
    if (row.log != nullptr) test::WriteFile(Paths().ServiceLogFile, row.log);
    LogIfErrorFound(Recorder(), true);
    // The second call finds the marker "1" and must add no event, so a reported row ends with
    // exactly one.
    LogIfErrorFound(Recorder(), true);
    EXPECT_EQ(Events(), row.reported ? std::vector<std::string>{"error/Log_Error_Found"}
                                     : std::vector<std::string>{});
    EXPECT_EQ(UserKey()->getRegSetting("erf"), row.reported ? "1" : "");
  }
}

class ServiceCheckTest : public LogChecksTest {
 protected:
  // Waits that sleep nothing; `onSleep` runs at each.
  TServiceCheckWaits Waits(std::function<void()> onSleep = {}) {
    TServiceCheckWaits waits;
    // Records each wait in milliseconds and returns at once. onSleep is copied into the callback
    // because the returned waits outlive the parameter.
    waits.Sleep = [this, onSleep](std::chrono::milliseconds duration) {
      sleeps_.push_back(duration.count());
      if (onSleep) onSleep();
    };
    return waits;
  }

  std::vector<long> sleeps_;
};

TEST_F(ServiceCheckTest, AServiceThatComesUpWithinTheWaitsIsNotReported) {
  control_->state = TServiceState::Inactive;
  // The service comes up during the first wait of 15000 ms, so the check ends there and the second
  // wait never starts.
  LogIfServiceNotRunning(true, Recorder(),
                         Waits([this] { control_->state = TServiceState::Active; }), true);
  EXPECT_EQ(sleeps_, (std::vector<long>{15000}));
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(reports_->messages.empty());
  EXPECT_EQ(UserKey()->getRegSetting("snr"), "");

  sleeps_.clear();
  LogIfServiceNotRunning(true, Recorder(), Waits(), true);
  EXPECT_TRUE(sleeps_.empty()) << "a running service needs no waiting";
}

TEST_F(ServiceCheckTest, AServiceThatStaysDownIsReportedOnceWithItsLogTail) {
  std::string log;
  for (int i = 1; i <= 150; ++i) log += "line " + std::to_string(i) + "\n";
  test::WriteFile(Paths().ServiceLogFile, log);
  control_->state = TServiceState::Inactive;
  LogIfServiceNotRunning(true, Recorder(), Waits(), true);
  EXPECT_EQ(sleeps_, (std::vector<long>{15000, 10000}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"error/Service_Not_Running"}));
  ASSERT_EQ(reports_->messages.size(), 1u);
  const TCrashMessage& message = reports_->messages[0];
  EXPECT_EQ(message.Message, "Service_Not_Running");
  EXPECT_EQ(message.Fingerprint, "Service_Not_Running");
  EXPECT_EQ(message.AttachmentName, "service.log");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(message.Attachment.rfind("line 51\r\n", 0), 0u);
  EXPECT_TRUE(message.Attachment.ends_with("line 150\r\n"));
  const auto extra = nlohmann::ordered_json::parse(message.Extra);
  EXPECT_EQ(extra["serviceStatus"], "STOPPED");
  EXPECT_EQ(UserKey()->getRegSetting("snr"), "1");

  // The service is still down, but the stored "snr" marker must prevent a second event and a
  // second message.
  LogIfServiceNotRunning(true, Recorder(), Waits(), true);
  EXPECT_EQ(reports_->messages.size(), 1u);
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(ServiceCheckTest, AReportMadeDuringTheWaitsIsNotMadeAgain) {
  control_->state = TServiceState::Inactive;
  // The marker appears during the first wait, yet both waits are made and nothing is reported. The
  // check must therefore look at the marker again after waiting, not just at its start.
  LogIfServiceNotRunning(true, Recorder(), Waits([this] { UserKey()->setRegSetting("snr", "1"); }),
                         true);
  EXPECT_EQ(sleeps_.size(), 2u);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(reports_->messages.empty());
}

TEST_F(ServiceCheckTest, NothingIsCheckedWithoutAnonymousData) {
  control_->state = TServiceState::Inactive;
  // The first argument is the consent to anonymous data; without it the check must end before its
  // first wait, even with the service down.
  LogIfServiceNotRunning(false, Recorder(), Waits(), true);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(reports_->messages.empty());
}

}  // namespace
}  // namespace veq
