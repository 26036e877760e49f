/*
 * Runs the systemd service control against a shell script named systemctl, so no real unit is
 * touched. Answer sets what the script prints and its exit code, the control runs it, and Calls
 * returns every command line logged so far. Tests compare both the parsed result and that log,
 * which makes extra, absent or reordered commands visible. The unit folders are process-wide
 * settings, so each test sets them to a temporary folder and resets them afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/system/system_folders.h"
#include "platform/services/service_control.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// A `systemctl` first in PATH that records its command lines and prints a prepared answer.
class SystemdServiceControlTest : public ::testing::Test {
 protected:
  // The script appends with `>>`, one line per run with the arguments joined by spaces, so the log
  // grows over the whole test. With no exit code file it exits 0, and a missing answer file prints
  // nothing.
  void SetUp() override {
    std::filesystem::create_directories(bin_);
    std::ofstream(bin_ + "systemctl") << "#!/bin/sh\n"
                                         "echo \"$*\" >> '"
                                      << calls_
                                      << "'\n"
                                         "cat '"
                                      << answer_
                                      << "' 2>/dev/null\n"
                                         "exit $(cat '"
                                      << exitCode_ << "' 2>/dev/null || echo 0)\n";
    chmod((bin_ + "systemctl").c_str(), 0755);
    std::filesystem::create_directories(units_);
    SetSystemFolders({.AutostartDir = dir_.Path(), .UnitDirs = {units_}});
  }
  void TearDown() override { SetSystemFolders({}); }

  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the script reads it. The answer stays in force until the next call.
  void Answer(const std::string& text, int exitCode = 0) {
    std::ofstream(answer_) << text;
    std::ofstream(exitCode_) << exitCode;
  }
  std::string Calls() const {
    std::ifstream in(calls_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::TempDir dir_;
  const std::string bin_ = dir_.Path() + "bin/";
  const std::string units_ = dir_.Path() + "units/";
  const std::string calls_ = dir_.Path() + "calls.txt";
  const std::string answer_ = dir_.Path() + "answer.txt";
  const std::string exitCode_ = dir_.Path() + "exit.txt";
  // The old PATH is kept behind bin_ because the script calls cat by name. This string must be
  // declared before env_, which is built from it.
  const std::string path_ = bin_ + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  test::ScopedEnv env_{"PATH", path_.c_str()};
};

TEST_F(SystemdServiceControlTest, ShowOutputsMapToTheFiveStates) {
  // The rows also fix the parsing rules: properties come in any order, a trailing carriage return
  // is ignored, and a pid is reported for Active only, so activating with MainPID=41 gives 0. The
  // last row says active with pid 44, but exit code 1 overrides the text and gives NotFound.
  const struct {
    const char* output;
    int exitCode;
    TServiceState state;
    pid_t pid;
  } rows[] = {
      {"LoadState=not-found\nActiveState=inactive\nMainPID=0\n", 0, TServiceState::NotFound, 0},
      {"LoadState=loaded\nActiveState=inactive\nMainPID=0\n", 0, TServiceState::Inactive, 0},
      {"LoadState=loaded\nActiveState=failed\nMainPID=0\n", 0, TServiceState::Inactive, 0},
      {"LoadState=loaded\nActiveState=activating\nMainPID=41\n", 0, TServiceState::Activating, 0},
      {"LoadState=loaded\nActiveState=deactivating\nMainPID=41\n", 0, TServiceState::Deactivating,
       0},
      {"MainPID=42\nActiveState=active\nLoadState=loaded\n", 0, TServiceState::Active, 42},
      {"LoadState=loaded\r\nActiveState=reloading\r\nMainPID=43\r\n", 0, TServiceState::Active, 43},
      {"", 0, TServiceState::NotFound, 0},
      {"LoadState=loaded\nActiveState=active\nMainPID=44\n", 1, TServiceState::NotFound, 0},
  };
  auto control = MakeSystemdServiceControl();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    Answer(row.output, row.exitCode);
    EXPECT_EQ(control->State(), row.state);
    EXPECT_EQ(control->MainPid(), row.pid);
  }
  const std::string show = "show -p LoadState,ActiveState,MainPID tessaline.service\n";
  std::string expected;
  // State and MainPid each ask systemctl anew, so nine rows leave 18 identical lines; a cached
  // answer would break this.
  for (size_t i = 0; i < std::size(rows) * 2; ++i) expected += show;
  EXPECT_EQ(Calls(), expected);
}

TEST_F(SystemdServiceControlTest, MainStatusGivesTheExitCodesOrTheFailingStep) {
  // The failing step depends on how far the query got: a non-zero exit blames the Manager and
  // passes on its message without the newline, a unit that is not found blames the Service, and an
  // unreadable or absent number blames the Status. In each failing row both codes stay 0.
  const struct {
    const char* output;
    int exitCode;
    TServiceQueryStep step;
    const char* error;
    int code;
    int status;
  } rows[] = {
      {"LoadState=loaded\nExecMainCode=1\nExecMainStatus=3\n", 0, TServiceQueryStep::None, "", 1,
       3},
      {"ExecMainStatus=11\r\nExecMainCode=2\r\nLoadState=loaded\r\n", 0, TServiceQueryStep::None,
       "", 2, 11},
      {"LoadState=not-found\nExecMainCode=0\nExecMainStatus=0\n", 0, TServiceQueryStep::Service,
       "Unit tessaline.service not found.", 0, 0},
      {"LoadState=loaded\nExecMainCode=x\nExecMainStatus=0\n", 0, TServiceQueryStep::Status,
       "no main status in the service manager's answer", 0, 0},
      {"", 0, TServiceQueryStep::Status, "no main status in the service manager's answer", 0, 0},
      {"System has not been booted with systemd as init system (PID 1).\n", 1,
       TServiceQueryStep::Manager,
       "System has not been booted with systemd as init system (PID 1).", 0, 0},
  };
  auto control = MakeSystemdServiceControl();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    Answer(row.output, row.exitCode);
    const TServiceMainStatus status = control->MainStatus();
    EXPECT_EQ(status.FailedStep, row.step);
    EXPECT_EQ(status.Error, row.error);
    EXPECT_EQ(status.ExitCode, row.code);
    EXPECT_EQ(status.SpecificExitCode, row.status);
  }
  EXPECT_EQ(Calls().substr(0, Calls().find('\n')),
            "show -p LoadState,ExecMainCode,ExecMainStatus tessaline.service");
}

TEST_F(SystemdServiceControlTest, MainStatusWithoutSystemctlNamesTheManager) {
  // This folder contains bin/ but no systemctl directly, so the command cannot start and there is
  // no output to quote as the error.
  test::ScopedEnv noPath{"PATH", dir_.Path().c_str()};
  const TServiceMainStatus status = MakeSystemdServiceControl()->MainStatus();
  EXPECT_EQ(status.FailedStep, TServiceQueryStep::Manager);
  EXPECT_EQ(status.Error, "systemctl could not be started");
}

TEST_F(SystemdServiceControlTest, CommandLinesOfTheOperations) {
  Answer("");
  auto control = MakeSystemdServiceControl();
  // Delete needs a real file to remove, and its disappearance is checked apart from the log
  // because the removal is no systemctl command.
  std::ofstream(units_ + "tessaline.service") << "[Service]\n";
  EXPECT_TRUE(control->Start());
  EXPECT_TRUE(control->Stop());
  EXPECT_TRUE(control->Enable());
  EXPECT_TRUE(control->Disable());
  EXPECT_TRUE(control->Delete());
  EXPECT_FALSE(std::filesystem::exists(units_ + "tessaline.service"));
  // Four operations log one line each and Delete logs three: stop, disable, then daemon-reload.
  EXPECT_EQ(Calls(),
            "start tessaline.service\nstop tessaline.service\nenable tessaline.service\n"
            "disable tessaline.service\nstop tessaline.service\ndisable tessaline.service\n"
            "daemon-reload\n");
}

TEST_F(SystemdServiceControlTest, AFailedStopKeepsTheUnit) {
  Answer("", 1);
  auto control = MakeSystemdServiceControl();
  std::ofstream(units_ + "tessaline.service") << "[Service]\n";
  EXPECT_FALSE(control->Start());
  // Delete gives up at the failed stop, so neither disable nor daemon-reload is logged and the
  // unit file stays.
  EXPECT_FALSE(control->Delete());
  EXPECT_TRUE(std::filesystem::exists(units_ + "tessaline.service"));
  EXPECT_EQ(Calls(), "start tessaline.service\nstop tessaline.service\n");
}

// `systemctl is-failed` answers 0 for "failed" (a crash, a kill) and non-zero for "inactive"
// (a stop) and every other state.
TEST_F(SystemdServiceControlTest, OnlyAFailedUnitIsFailed) {
  auto control = MakeSystemdServiceControl();
  // The printed text is empty in both cases, so the exit code alone decides the result.
  Answer("", 0);
  EXPECT_TRUE(control->Failed());
  Answer("", 1);
  EXPECT_FALSE(control->Failed());
  EXPECT_EQ(Calls(), "is-failed --quiet tessaline.service\nis-failed --quiet tessaline.service\n");
}

}  // namespace
}  // namespace veq
