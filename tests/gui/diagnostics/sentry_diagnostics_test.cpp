// The service-down data in its key order, the service's own failures from the journal, the
// crash scan that moves its start time, the temporary-folder test and the service log's tail.

#include "gui/diagnostics/sentry_diagnostics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/gui/diagnostics/diagnostics_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// These are values of the journal's MESSAGE_ID field. The fake journal ignores the matches of a
// query, so the code under test must tell the kinds of entry apart by these ids itself.
constexpr const char* kUnitFailed = "d9b373ed55a64feb8242e02dbe79a49c";
constexpr const char* kStartFailed = "be02cf6855d2428ba40df7e9d022f03d";
constexpr const char* kUnitStarted = "39f53479d3a045ac8e11786248231fbf";
constexpr const char* kCoredump = "fc2e22bc6ee647b6b90729ab34a250b1";

// Lists the keys in the order they were written. This works because Json is ordered_json; plain
// nlohmann::json would sort them by name.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class SentryDiagnosticsTest : public test::DiagnosticsTest {};

TEST_F(SentryDiagnosticsTest, ServiceDownDataHasItsKeysInOrderAndOnlyTheServicesFailures) {
  test::WriteFile(Paths().AppDir + "TessalineService", "");
  control_->state = TServiceState::Active;
  control_->mainStatus = {TServiceQueryStep::None, {}, 1, 3};
  // Of the four entries only the second may come through. This one is older than the 24-hour
  // window, the third belongs to another unit, and the fourth tells of a start, not a failure. The
  // second spells the unit with capitals, so unit names must be compared without regard to case.
  journal_->Add(now_ - 25h, {{"MESSAGE_ID", kUnitFailed}, {"UNIT", "tessaline.service"}});
  journal_->Add(now_ - 2h, {{"MESSAGE_ID", kUnitFailed},
                            {"UNIT", "Tessaline.Service"},
                            {"_PID", "1"},
                            {"MESSAGE", "failed, see /home/alice/notes"},
                            {"RESULT", "exit-code"}});
  journal_->Add(now_ - 1h, {{"MESSAGE_ID", kStartFailed}, {"UNIT", "other.service"}});
  journal_->Add(now_ - 1h, {{"MESSAGE_ID", kUnitStarted}, {"UNIT", "tessaline.service"}});

  const Json extra = Json::parse(TSentryDiagnostics::BuildServiceDownExtra());
  EXPECT_EQ(Keys(extra), (std::vector<std::string>{
                             "exeDir", "exeInTemp", "serviceName", "serviceExeExists",
                             "veqcoreExists", "serviceStatus", "servicePid", "win32ExitCode",
                             "serviceSpecificExitCode", "checkPoint", "waitHint", "scmEvents"}));
  EXPECT_EQ(extra["exeDir"], Paths().AppDir);
  // The program folder of the fixture lies inside its temporary directory.
  EXPECT_EQ(extra["exeInTemp"], true);
  EXPECT_EQ(extra["serviceName"], "VEQService");
  EXPECT_EQ(extra["serviceExeExists"], true);
  EXPECT_EQ(extra["veqcoreExists"], false);
  EXPECT_EQ(extra["serviceStatus"], "RUNNING");
  EXPECT_EQ(extra["servicePid"], 1234);
  // The 1 and 3 come from the last two values of mainStatus set above.
  EXPECT_EQ(extra["win32ExitCode"], 1);
  EXPECT_EQ(extra["serviceSpecificExitCode"], 3);
  EXPECT_EQ(extra["checkPoint"], 0);
  EXPECT_EQ(extra["waitHint"], 0);
  ASSERT_EQ(extra["scmEvents"].size(), 1u);
  const Json& event = extra["scmEvents"][0];
  // "_PID" was in the entry but is missing here: only chosen fields are copied, behind the event's
  // id and time.
  EXPECT_EQ(Keys(event),
            (std::vector<std::string>{"eventId", "time", "UNIT", "MESSAGE", "RESULT"}));
  EXPECT_EQ(event["eventId"], kUnitFailed);
  // Two hours before now_, which is 05:46:40 on the same day.
  EXPECT_EQ(event["time"], "2025-12-06T03:46:40.000Z");
  // The user's name in a home path is replaced before the text leaves the machine.
  EXPECT_EQ(event["MESSAGE"], "failed, see /home/<user>/notes");

  ASSERT_EQ(journal_->queries.size(), 1u);
  EXPECT_EQ(journal_->queries[0].Since, now_ - 24h);
  EXPECT_EQ(journal_->queries[0].MaxCount, 20);
}

TEST_F(SentryDiagnosticsTest, ServiceStateNames) {
  // 1 to 7 have names; 0 and 8 lie just outside that range and show the fallback, which puts the
  // number into the text.
  const struct {
    int state;
    const char* name;
  } kRows[] = {{0, "UNKNOWN_0"},     {1, "STOPPED"}, {2, "START_PENDING"},
               {3, "STOP_PENDING"},  {4, "RUNNING"}, {5, "CONTINUE_PENDING"},
               {6, "PAUSE_PENDING"}, {7, "PAUSED"},  {8, "UNKNOWN_8"}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.state);
    EXPECT_EQ(TSentryDiagnostics::ServiceStatusName(row.state), row.name);
  }
  // A service that is not installed counts as state 0 with no process, and the event list is still
  // present, as an empty array.
  control_->state = TServiceState::NotFound;
  const Json extra = Json::parse(TSentryDiagnostics::BuildServiceDownExtra());
  EXPECT_EQ(extra["serviceStatus"], "UNKNOWN_0");
  EXPECT_EQ(extra["servicePid"], 0);
  EXPECT_EQ(extra["scmEvents"], Json::array());
}

TEST_F(SentryDiagnosticsTest, AFailedStatusQueryNamesItsStepInsteadOfTheExitCodes) {
  const struct {
    TServiceQueryStep step;
    const char* error;
  } kRows[] = {
      {TServiceQueryStep::Manager, "OpenSCManager: no manager"},
      {TServiceQueryStep::Service, "OpenService: no unit"},
      {TServiceQueryStep::Status, "QueryServiceStatusEx: no answer"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.error);
    const std::string error = row.error;
    // The fake gets only the part behind ": ", for example "no manager", so the "OpenSCManager: "
    // in the expected text must be added by the code under test according to the step.
    control_->mainStatus = {row.step, error.substr(error.find(": ") + 2)};
    const Json extra = Json::parse(TSentryDiagnostics::BuildServiceDownExtra());
    EXPECT_EQ(extra["scmOpenError"], row.error);
    EXPECT_FALSE(extra.contains("win32ExitCode"));
    EXPECT_FALSE(extra.contains("waitHint"));
    // The journal is still consulted after a failed status query, and its events stay the last
    // key.
    EXPECT_EQ(Keys(extra).back(), "scmEvents");
  }
}

TEST_F(SentryDiagnosticsTest, TemporaryFolders) {
  const std::string temp = dir_.Path() + "Temp-Home/";
  // Stays set until the end of the test, so TMPDIR names this folder for every row below.
  test::ScopedEnv tmpdir{"TMPDIR", temp.c_str()};
  const struct {
    std::string folder;
    bool inTemp;
  } kRows[] = {
      {temp + "app/", true},
      {dir_.Path() + "temp-home/x", true},  // compared without regard to case
      {"/tmp/x/", true},
      {"/opt/TEMP/tessaline", true},
      {"/home/u/tmp/tessaline/", true},
      {"/opt/tessaline/", false},
      {"/opt/temporary/", false},
      {"/opt/mytmp/", false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(TSentryDiagnostics::IsInTempFolder(row.folder), row.inTemp);
  }
}

TEST_F(SentryDiagnosticsTest, TheLogTailIsItsLastLinesEndedByCrLfAndScrubbed) {
  EXPECT_EQ(TSentryDiagnostics::ReadServiceLogTail(3), "") << "no log";
  // The literal is split behind the byte-order mark because "a" is a hex digit and would otherwise
  // become part of the \xBF escape. The text has five lines with mixed endings, and the last has
  // none.
  test::WriteFile(Paths().ServiceLogFile,
                  "\xEF\xBB\xBF"
                  "a\nb\r\nc /home/bob/x\nd\ne");
  // The last three of the five lines are c, d and e; e counts as a line and gains an ending.
  EXPECT_EQ(TSentryDiagnostics::ReadServiceLogTail(3), "c /home/<user>/x\r\nd\r\ne\r\n");
  // Asking for more lines than there are gives the whole log, without the byte-order mark.
  EXPECT_EQ(TSentryDiagnostics::ReadServiceLogTail(100),
            "a\r\nb\r\nc /home/<user>/x\r\nd\r\ne\r\n");
  EXPECT_EQ(TSentryDiagnostics::ReadServiceLogTail(0), "");
}

TEST_F(SentryDiagnosticsTest, ALogThatIsNotUtf8IsReadWithTheFallbackDecoder) {
  // A lone 0xE9 is not valid UTF-8. The fallback reads it as U+00E9, which is C3 A9 in the UTF-8
  // result.
  test::WriteFile(Paths().ServiceLogFile, "caf\xE9\n");
  EXPECT_EQ(TSentryDiagnostics::ReadServiceLogTail(1), "caf\xC3\xA9\r\n");
}

class CrashScanTest : public test::DiagnosticsTest {
 protected:
  CrashScanTest() {
    // The entries are added oldest first, as the fake journal requires; it then returns them
    // newest first.
    journal_->Add(now_ - 3h, {{"MESSAGE_ID", kCoredump},
                              {"COREDUMP_EXE", "/opt/tessaline/TessalineGUI"},
                              {"COREDUMP_COMM", "TessalineGUI"},
                              {"COREDUMP_SIGNAL", "11"},
                              {"COREDUMP_SIGNAL_NAME", "SIGSEGV"},
                              {"COREDUMP_ENVIRON", "TOKEN=secret"},
                              {"MESSAGE",
                               "Process 7 (TessalineGUI) dumped core.\n\nStack trace of thread 7:\n"
                               "#0  0x00007f0000001234 raise (libc.so.6 + 0x3bd41)\n"
                               "#1  0x00007f0000005678 abort (libc.so.6 + 0x25537)\n"}});
    // A crash of another program, which the scan must drop by itself.
    journal_->Add(
        now_ - 2h,
        {{"MESSAGE_ID", kCoredump}, {"COREDUMP_EXE", "/usr/bin/other"}, {"COREDUMP_SIGNAL", "6"}});
    // The kernel keeps 15 characters of a process name, so COREDUMP_COMM has lost the final "e".
    // The full name in the report has to come from COREDUMP_EXE. This entry also has no signal
    // name and no stack trace.
    journal_->Add(now_ - 1h, {{"MESSAGE_ID", kCoredump},
                              {"COREDUMP_COMM", "TessalineServic"},
                              {"COREDUMP_EXE", "/opt/tessaline/TessalineService"},
                              {"COREDUMP_SIGNAL", "6"}});
  }
};

TEST_F(CrashScanTest, OurCrashesAreReportedOnceBecauseTheScanTimeMoves) {
  TSentryDiagnostics::ReportRecentCrashes();
  ASSERT_EQ(journal_->queries.size(), 1u);
  EXPECT_EQ(journal_->queries[0].Since, now_ - 24h) << "no stored time: a day back";
  EXPECT_EQ(journal_->queries[0].MaxCount, 20);
  ASSERT_EQ(reports_->messages.size(), 2u);
  // Without a signal name the number 6 is used, and without a stack trace the module and the
  // offset stay empty, which leaves the two spaces behind "in".
  EXPECT_EQ(reports_->messages[0].Message, "Application_Crash: TessalineService in  (6 @ )");
  // The module and offset are taken from frame #0: libc.so.6 and 0x3bd41, not the absolute address
  // at the start of that line.
  EXPECT_EQ(reports_->messages[1].Message,
            "Application_Crash: TessalineGUI in libc.so.6 (SIGSEGV @ 0x3bd41)");
  const Json extra = Json::parse(reports_->messages[1].Extra);
  EXPECT_EQ(extra["eventId"], kCoredump);
  EXPECT_EQ(extra["COREDUMP_EXE"], "/opt/tessaline/TessalineGUI");
  EXPECT_FALSE(extra.contains("COREDUMP_ENVIRON")) << "the environment can hold secrets";
  EXPECT_EQ(UserKey()->getRegSetting("sentryCrashLastCheck"), "2025-12-06T05:46:40.000Z");

  *clockTime_ = now_ + 1h;
  TSentryDiagnostics::ReportRecentCrashes();
  ASSERT_EQ(journal_->queries.size(), 2u);
  EXPECT_EQ(journal_->queries[1].Since, now_);
  EXPECT_EQ(reports_->messages.size(), 2u);
}

TEST_F(CrashScanTest, AnUnreadableScanTimeLooksBackADay) {
  // Text that is no time must be treated like a missing one, not stop the scan.
  UserKey()->setRegSetting("sentryCrashLastCheck", "yesterday");
  TSentryDiagnostics::ReportRecentCrashes();
  ASSERT_EQ(journal_->queries.size(), 1u);
  EXPECT_EQ(journal_->queries[0].Since, now_ - 24h);
}

TEST_F(CrashScanTest, NothingIsScannedWithoutCrashReporting) {
  reports_->initialized = false;
  TSentryDiagnostics::ReportRecentCrashes();
  EXPECT_TRUE(journal_->queries.empty());
  // The scan time stays unset too, so crashes from this period are not passed over once reporting
  // is available.
  EXPECT_EQ(UserKey()->getRegSetting("sentryCrashLastCheck"), "");
}

TEST_F(CrashScanTest, AJournalWithNothingReadableReportsNothing) {
  journal_->entries.clear();
  TSentryDiagnostics::ReportRecentCrashes();
  EXPECT_TRUE(reports_->messages.empty());
  // The service-down data reads the same empty journal and must give an empty array, not leave the
  // key out.
  EXPECT_EQ(Json::parse(TSentryDiagnostics::BuildServiceDownExtra())["scmEvents"], Json::array());
}

}  // namespace
}  // namespace veq
