#include "foundation/system/process_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "foundation/files/unique_fd.h"
#include "foundation/system/shell_open.h"
#include "foundation/system/spawn.h"
#include "tests/support/await_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

TEST(ProcessUtilsTest, ExecuteAndCaptureCollectsOutputAndExitCode) {
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(
      {"/bin/sh", "-c", "echo one; echo two >&2; exit 3"}, {}, 10000);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.Output, "one\ntwo\n");
  EXPECT_EQ(result.ExitCode, 3);
}

TEST(ProcessUtilsTest, ArgumentsArriveVerbatim) {
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(
      {"printf", "%s|", "a b", "'q\"", "$(id)", "; rm -rf x", "-n"}, {}, 10000);
  EXPECT_EQ(result.Output, "a b|'q\"|$(id)|; rm -rf x|-n|");
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(ProcessUtilsTest, OutputIsDecodedOnceAtTheEnd) {
  // 5000 two-byte characters cross every read boundary; a stray byte falls back to Windows-1252.
  const TProcessResult utf8 = TProcessUtils::ExecuteAndCapture(
      {"/bin/sh", "-c", "i=0; while [ $i -lt 5000 ]; do printf '\\303\\251'; i=$((i+1)); done"}, {},
      10000);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "é";
  EXPECT_EQ(utf8.Output, expected);
  const TProcessResult ansi = TProcessUtils::ExecuteAndCapture({"printf", "caf\\351"}, {}, 10000);
  EXPECT_EQ(ansi.Output, "café");
}

TEST(ProcessUtilsTest, SilentChildIsKilledAtTheTimeout) {
  const TProcessResult result = TProcessUtils::ExecuteAndCapture({"sleep", "60"}, {}, 200);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.ExitCode, 99);
  EXPECT_EQ(result.Output, "");

  // What it wrote before the kill is kept: a limit the shell's echo comes well within, however
  // busy the machine.
  const TProcessResult chatty =
      TProcessUtils::ExecuteAndCapture({"/bin/sh", "-c", "echo started; exec sleep 60"}, {}, 5000);
  EXPECT_EQ(chatty.ExitCode, 99);
  EXPECT_EQ(chatty.Output, "started\n");
}

// A stop ends the tools that hang, both ways of running one, and refuses new ones until allowed.
TEST(ProcessUtilsTest, CancelledToolRunsEndAtOnceAndNoNewOneStarts) {
  const test::TempDir dir;
  const std::string captureMark = dir.Path() + "capture", waitMark = dir.Path() + "wait";
  std::atomic<int> finished{0};
  std::jthread captured([&] {
    TProcessUtils::ExecuteAndCapture(
        {"/bin/sh", "-c", "echo up > " + captureMark + "; exec sleep 1000"}, {},
        TProcessUtils::kInfinite);
    ++finished;
  });
  std::jthread waited([&] {
    TProcessUtils::ExecuteAndWait({"/bin/sh", "-c", "echo up > " + waitMark + "; exec sleep 1000"},
                                  {});
    ++finished;
  });
  ASSERT_EQ(test::AwaitFile(captureMark), "up\n");
  ASSERT_EQ(test::AwaitFile(waitMark), "up\n");
  TProcessUtils::CancelToolRuns();
  captured.join();
  waited.join();
  EXPECT_EQ(finished.load(), 2);
  EXPECT_FALSE(
      TProcessUtils::ExecuteAndCapture({"echo", "x"}, {}, TProcessUtils::kInfinite).Success);
  EXPECT_TRUE(TProcessUtils::ToolRunsCancelled());
  TProcessUtils::AllowToolRuns();
  EXPECT_FALSE(TProcessUtils::ToolRunsCancelled());
  EXPECT_EQ(TProcessUtils::ExecuteAndCapture({"echo", "x"}, {}, TProcessUtils::kInfinite).Output,
            "x\n");
}

// A tool with every option: the folder it was given open (whatever its path names by then), its
// output cut at the bound while it still runs to its end, and a kill at the limit told apart
// from a tool that exits with 99 itself.
TEST(ProcessUtilsTest, RunToolKeepsToItsFolderAndItsLimits) {
  test::TempDir dir;
  fs::create_directory(dir.Path() + "opened");
  const TUniqueFd folder(dir.Path() + "opened", O_RDONLY | O_DIRECTORY);
  fs::rename(dir.Path() + "opened", dir.Path() + "moved");
  fs::create_directory_symlink("/", dir.Path() + "opened");
  const std::string moved = fs::canonical(dir.Path() + "moved").string() + "\n";

  std::vector<std::optional<TRunAs>> users{std::nullopt};
  if (geteuid() == 0) {
    ::chmod(dir.Path().c_str(), 0755);
    ASSERT_EQ(::chown((dir.Path() + "moved").c_str(), 4242, 4242), 0);
    users.push_back(TRunAs{4242, 4242, 077, {}});
  }
  for (const auto& user : users) {
    SCOPED_TRACE(user ? "as another user" : "as the caller");
    TToolOptions options;
    options.WorkingDirFd = folder.Get();
    options.RunAs = user;
    options.TimeoutMs = 10000;
    const TProcessResult pwd = TProcessUtils::RunTool({"pwd", "-P"}, options);
    EXPECT_EQ(pwd.Output, moved);
    EXPECT_FALSE(pwd.TimedOut);
  }

  TToolOptions bounded;
  bounded.TimeoutMs = 10000;
  bounded.MaxOutput = 1000;
  const TProcessResult big =
      TProcessUtils::RunTool({"head", "-c", "1000000", "/dev/zero"}, bounded);
  EXPECT_EQ(big.ExitCode, 0);
  EXPECT_EQ(big.Output.size(), 1000u);

  TToolOptions limited;
  limited.TimeoutMs = 200;
  EXPECT_TRUE(TProcessUtils::RunTool({"sleep", "60"}, limited).TimedOut);
  // Its own exit code 99 is not a kill at the limit: a limit far beyond the run.
  TToolOptions generous;
  generous.TimeoutMs = 60000;
  const TProcessResult own = TProcessUtils::RunTool({"sh", "-c", "exit 99"}, generous);
  EXPECT_EQ(own.ExitCode, 99);
  EXPECT_FALSE(own.TimedOut);
}

TEST(ProcessUtilsTest, MissingProgramGivesTheFailureValues) {
  for (const char* program : {"/nonexistent/program", "veq-no-such-program"}) {
    SCOPED_TRACE(program);
    const TProcessResult result = TProcessUtils::ExecuteAndCapture({program}, {}, 1000);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(result.ExitCode, -1);
  }
  EXPECT_FALSE(TProcessUtils::ExecuteAndCapture({}, {}, 1000).Success);
  EXPECT_FALSE(TProcessUtils::ExecuteAndCapture({"pwd"}, "/nonexistent/dir", 1000).Success);
}

TEST(ProcessUtilsTest, WorkingFolderAndExecuteAndWait) {
  test::TempDir dir;
  const TProcessResult pwd = TProcessUtils::ExecuteAndCapture({"pwd", "-P"}, dir.Path(), 10000);
  EXPECT_EQ(pwd.Output, fs::canonical(dir.Path()).string() + "\n");

  TProcessUtils::ExecuteAndWait({"/bin/sh", "-c", "sleep 0.1; echo done > out"}, dir.Path());
  std::ifstream in(dir.Path() + "out");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "done");
}

TEST(ProcessUtilsTest, StandardInputComesFromTheGivenFile) {
  test::TempDir dir;
  std::ofstream(dir.Path() + "in") << "from the file";
  TProcessUtils::ExecuteAndWait({"/bin/sh", "-c", "cat > out"}, dir.Path(), std::nullopt,
                                dir.Path() + "in");
  EXPECT_EQ(test::AwaitFile(dir.Path() + "out"), "from the file");

  // An input that cannot be opened runs nothing.
  TProcessUtils::ExecuteAndWait({"/bin/sh", "-c", "echo ran > ran"}, dir.Path(), std::nullopt,
                                dir.Path() + "missing");
  EXPECT_FALSE(fs::exists(dir.Path() + "ran"));
}

TEST(ProcessUtilsTest, AChildGetsNoDescriptorBeyondItsStandardOnes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // without close-on-exec, as Asio opens its sockets
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(fds[0]);
  EXPECT_EQ(WaitForExit(SpawnProcess({"sh", "-c", probe}), 10000), 1);
  close(fds[0]);
  close(fds[1]);
}

// As its user may: once the child runs as them, they may signal it.
void StopBeforeExec() { raise(SIGSTOP); }

// A child that its user stops before it starts the program: the spawn fails at the deadline of
// its exec with the child gone, and a tool's run ends so. A run the user leaves alone goes on.
TEST(ProcessUtilsTest, AChildStoppedBeforeItsExecIsKilledAtTheDeadline) {
  const TRunAs self{geteuid(), getegid(), 022, {}};  // a umask of its own: forked, not posix_spawn
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(50); };
  pid_t forked = -1;
  TSpawnWatch watch;
  watch.ExecBy = soon();
  watch.Forked = [&](pid_t pid) { forked = pid; };
  watch.BeforeExec = &StopBeforeExec;
  errno = 0;
  EXPECT_EQ(SpawnProcess({"true"}, {}, -1, self, -1, watch), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  ASSERT_GT(forked, 0);
  EXPECT_EQ(waitpid(forked, nullptr, WNOHANG), -1) << "the child is reaped";

  TToolOptions options;
  options.RunAs = self;
  options.ExecBy = soon();
  options.BeforeExec = &StopBeforeExec;
  const TProcessResult run = TProcessUtils::RunTool({"true"}, options);
  EXPECT_FALSE(run.Success);
  EXPECT_TRUE(run.TimedOut);

  EXPECT_EQ(TProcessUtils::ExecuteAndCapture({"echo", "x"}, {}, 60000, self).Output, "x\n");
}

// While one tool's child stands stopped before its exec, other tools run and a stop ends it at
// once: its deadline lies far beyond anything the test waits for.
TEST(ProcessUtilsTest, AChildStoppedBeforeItsExecHoldsUpNeitherAStopNorOtherTools) {
  TToolOptions options;
  options.RunAs = TRunAs{geteuid(), getegid(), 022, {}};
  options.ExecBy = std::chrono::steady_clock::now() + std::chrono::hours(1);
  options.BeforeExec = &StopBeforeExec;
  // A child of the test's own, so that the wait below has one before the tool's is forked.
  const pid_t placeholder = SpawnProcess({"sleep", "1000"});
  ASSERT_GT(placeholder, 0);
  TProcessResult result;
  std::jthread run([&] { result = TProcessUtils::RunTool({"true"}, options); });
  siginfo_t info{};
  EXPECT_EQ(waitid(P_ALL, 0, &info, WSTOPPED | WNOWAIT), 0);
  EXPECT_NE(info.si_pid, placeholder);
  EXPECT_EQ(TProcessUtils::ExecuteAndCapture({"echo", "x"}, {}, 60000).Output, "x\n");
  TProcessUtils::CancelToolRuns();
  run.join();
  TProcessUtils::AllowToolRuns();
  kill(placeholder, SIGKILL);
  waitpid(placeholder, nullptr, 0);
  EXPECT_FALSE(result.TimedOut) << "ended by the stop, not at the deadline";
  EXPECT_EQ(result.ExitCode, 128 + SIGKILL);
}

TEST(ProcessUtilsTest, RunAsTheOwnIdentityNeedsNoPrivilege) {
  const TRunAs self{geteuid(), getegid(), std::nullopt, {}};
  const TProcessResult result = TProcessUtils::ExecuteAndCapture({"id", "-u"}, {}, 10000, self);
  EXPECT_EQ(result.Output, std::to_string(geteuid()) + "\n");
}

TEST(ProcessUtilsTest, AnotherUserGetsAPlainEnvironmentTheOwnIdentityTheCallers) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  const test::ScopedEnv secret("VEQ_TEST_SECRET", "the service's own");
  const TRunAs self{geteuid(), getegid(), std::nullopt, {}};
  const TRunAs other{4242, 4243, std::nullopt, {}};
  EXPECT_EQ(
      TProcessUtils::ExecuteAndCapture({"printenv", "VEQ_TEST_SECRET"}, {}, 10000, self).Output,
      "the service's own\n");
  const TProcessResult plain =
      TProcessUtils::ExecuteAndCapture({"/usr/bin/env"}, "/", 10000, other);
  EXPECT_TRUE(plain.Success);
  EXPECT_EQ(plain.Output,
            "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL=C\n");
}

TEST(ProcessUtilsTest, AGivenUmaskReplacesTheCallersInTheChildOnly) {
  const mode_t callers = ::umask(027);
  const struct {
    std::optional<mode_t> umask;
    const char* seen;
  } cases[] = {{std::nullopt, "0027\n"}, {022, "0022\n"}, {077, "0077\n"}};
  for (const auto& c : cases) {
    const TRunAs self{geteuid(), getegid(), c.umask, {}};
    EXPECT_EQ(TProcessUtils::ExecuteAndCapture({"sh", "-c", "umask"}, {}, 10000, self).Output,
              c.seen);
  }
  EXPECT_EQ(::umask(callers), 027u);
}

TEST(ProcessUtilsTest, RunAsAnotherUserGetsExactlyTheGivenGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  test::TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const TRunAs other{4242, 4243, std::nullopt, {}};
  const TProcessResult ids = TProcessUtils::ExecuteAndCapture(
      {"/bin/sh", "-c", "id -u; id -g; id -G; pwd -P; cat"}, dir.Path(), 10000, other);
  EXPECT_TRUE(ids.Success);
  EXPECT_EQ(ids.Output, "4242\n4243\n4243\n" + fs::canonical(dir.Path()).string() + "\n");

  // The input file is opened with the caller's rights; the child could not open it itself.
  std::ofstream(dir.Path() + "secret") << "root only";
  ::chmod((dir.Path() + "secret").c_str(), 0600);
  const std::string work = dir.Path() + "work";
  fs::create_directory(work);
  ASSERT_EQ(::chown(work.c_str(), other.Uid, other.Gid), 0);
  TProcessUtils::ExecuteAndWait({"/bin/sh", "-c", "cat > copy"}, work, other,
                                dir.Path() + "secret");
  EXPECT_EQ(test::AwaitFile(work + "/copy"), "root only");
  struct stat info {};
  ASSERT_EQ(::stat((work + "/copy").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, other.Uid);
  EXPECT_EQ(info.st_gid, other.Gid);

  // Supplementary groups as given, and none of the caller's.
  const TRunAs grouped{4242, 4243, std::nullopt, {4243, 4300, 4301}};
  EXPECT_EQ(TProcessUtils::ExecuteAndCapture({"id", "-G"}, {}, 10000, grouped).Output,
            "4243 4300 4301\n");

  // A folder the user cannot enter, and a missing program, fail as a failed start.
  ::chmod(dir.Path().c_str(), 0700);
  EXPECT_FALSE(TProcessUtils::ExecuteAndCapture({"pwd"}, dir.Path(), 10000, other).Success);
  EXPECT_FALSE(TProcessUtils::ExecuteAndCapture({"veq-no-such-program"}, {}, 10000, other).Success);
}

// A user's programs get the groups the account gives at login, as id(1) reads them from the user
// database; a uid without an account gets the overflow group alone.
TEST(ProcessUtilsTest, AUsersIdentityIsTheirAccountsGroups) {
  for (const char* name : {"root", "nobody"}) {
    SCOPED_TRACE(name);
    const passwd* account = getpwnam(name);
    if (account == nullptr) continue;
    const TRunAs identity = UserIdentity(account->pw_uid);
    EXPECT_EQ(identity.Uid, account->pw_uid);
    EXPECT_EQ(identity.Gid, account->pw_gid);
    std::string groups;
    for (const gid_t group : identity.Groups) {
      groups += (groups.empty() ? "" : " ") + std::to_string(group);
    }
    EXPECT_EQ(groups + "\n",
              TProcessUtils::ExecuteAndCapture({"id", "-G", name}, {}, 10000).Output);
    if (geteuid() == 0) {
      EXPECT_EQ(TProcessUtils::ExecuteAndCapture({"id", "-G"}, {}, 10000, identity).Output,
                groups + "\n");
    }
  }
  if (getpwuid(4242) == nullptr) {
    const TRunAs none = UserIdentity(4242);
    EXPECT_EQ(none.Gid, kNoGroup);
    EXPECT_TRUE(none.Groups.empty());
  }
}

// A uniquely named copy of sleep, so the test finds only its own child.
class RunningChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_.Path() + "veq sleeper " + std::to_string(getpid());
    fs::copy_file("/bin/sleep", program_);
    pid_ = SpawnProcess({program_, "60"});
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
    if (pid_ <= 0) return;  // kill(-1) would signal every process
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::string Name() const { return fs::path(program_).filename().string(); }

  test::TempDir dir_;
  std::string program_;
  pid_t pid_ = -1;
};

TEST_F(RunningChildTest, FoundByNameAndByPath) {
  std::string other;
  ASSERT_TRUE(TProcessUtils::processExists(Name(), other));
  EXPECT_EQ(other, program_);
  ASSERT_TRUE(TProcessUtils::processExists(program_, other));
  EXPECT_EQ(other, Name());
  EXPECT_FALSE(TProcessUtils::processExists(program_ + "x"));
  EXPECT_EQ(TProcessUtils::GetPathFromPID(static_cast<std::uint32_t>(pid_)), program_);

  const auto paths = TProcessUtils::GetRunningProcesses(true);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), program_), 1);
  const auto names = TProcessUtils::GetRunningProcesses(false);
  EXPECT_EQ(std::count(names.begin(), names.end(), Name()), 1);
}

TEST_F(RunningChildTest, EnsureProcessStoppedKillsIt) {
  EXPECT_FALSE(TProcessUtils::EnsureProcessStopped(Name(), 3));
  EXPECT_FALSE(TProcessUtils::processExists(program_));
}

TEST_F(RunningChildTest, TerminateById) {
  EXPECT_TRUE(TProcessUtils::TerminateProcessByID(static_cast<std::uint32_t>(pid_)));
  int status = 0;
  waitpid(pid_, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  pid_ = -1;
}

TEST(ProcessUtilsTest, EnumerationNeverReportsTheCaller) {
  bool sawSelf = false;
  int count = 0;
  TProcessUtils::EnumProcesses(
      [&](std::uint32_t pid, const std::string&, const std::string&, bool&) {
        sawSelf |= pid == static_cast<std::uint32_t>(getpid());
        ++count;
      });
  EXPECT_FALSE(sawSelf);
  EXPECT_GT(count, 0);

  int visited = 0;
  TProcessUtils::EnumProcesses(
      [&](std::uint32_t, const std::string&, const std::string&, bool& more) {
        ++visited;
        more = false;
      });
  EXPECT_EQ(visited, 1);
}

TEST(ProcessUtilsTest, MatchShortProcName) {
  const std::vector<std::string> longNames{"/usr/bin/firefox", "/opt/Firefox/firefox",
                                           "/usr/bin/Firefox", "/usr/lib/firefox-esr"};
  EXPECT_EQ(TProcessUtils::GetRunningProcessesMatchShortProcName("firefox", longNames),
            (std::vector<std::string>{"/usr/bin/firefox", "/opt/Firefox/firefox"}));
  EXPECT_TRUE(TProcessUtils::GetRunningProcessesMatchShortProcName("fire", longNames).empty());
}

class RecordingElevation : public IElevation {
 public:
  pid_t Start(const std::string& program, const std::vector<std::string>& args) override {
    calls.push_back({program, args});
    if (fail) return -1;
    return SpawnProcess({"sleep", sleepFor});
  }
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };
  std::vector<Call> calls;
  bool fail = false;
  std::string sleepFor = "0";
};

TEST(ProcessUtilsTest, RunAsAdminGoesThroughTheElevation) {
  auto elevation = std::make_shared<RecordingElevation>();
  const test::ScopedSeam installed(&TProcessUtils::SetElevation, elevation);
  EXPECT_TRUE(TProcessUtils::RunAsAdmin("/usr/bin/tool", {"a b", "--x"}, false, true));
  ASSERT_EQ(elevation->calls.size(), 1u);
  EXPECT_EQ(elevation->calls[0].program, "/usr/bin/tool");
  EXPECT_EQ(elevation->calls[0].args, (std::vector<std::string>{"a b", "--x"}));

  elevation->fail = true;
  EXPECT_FALSE(TProcessUtils::RunAsAdmin("/usr/bin/tool", {}, true, false));
}

TEST(ProcessUtilsTest, RunStartsExecutablesWithTheirArguments) {
  test::TempDir dir;
  TProcessUtils::Run("/bin/sh", {"-c", "printf '%s' \"$1\" > out", "sh", "x y"}, dir.Path());
  EXPECT_EQ(test::AwaitFile(dir.Path() + "out"), "x y");
}

TEST(ShellOpenTest, OnlyWebAddressesAndExistingPathsAreOpened) {
  test::TempDir dir;
  const struct {
    std::string target;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {dir.Path(), true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-h", false},
      {"--help", false},
      {"relative/path", false},
      {dir.Path() + "missing", false},
      {"https://example.com/\nsecond", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(IsShellOpenTarget(c.target), c.allowed);
  }
  EXPECT_FALSE(ShellOpen("ftp://example.com"));
}

}  // namespace
}  // namespace veq
