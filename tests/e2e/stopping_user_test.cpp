// A user who stops their own processes while the root service runs certutil as them:
// TessalineService with the real core, and a real program of the user's that stops each child of
// the service's the moment it becomes the user's (SIGSTOP), between its change of user and its
// exec. Such a held child costs the service that run, nothing more: while one is held the pipe
// answers a settings change and another user's new database gets the roots; and SIGTERM ends the
// service with it. The service's exec deadline lies
// far beyond the test's waits. The user's program runs only while the test waits for a catch,
// which makes a new home of the user's for the service's next pass to run certutil in; the test
// lets each held child go on, ends it, or stops the service with it, and each wait ends at an
// event or at its own guard, never at the machine's speed.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "tests/e2e/support/browser_roots.h"
#include "tests/e2e/support/service_under_test.h"
#include "tests/support/file_io.h"
#include "tests/support/pipe_test_client.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A uid without an account that nothing else runs as: its user stops the service's children.
constexpr uid_t kStoppingUser = 4343;
// The service's exec deadline in milliseconds: an hour, far beyond anything the test waits for.
constexpr const char* kExecDeadlineMs = "3600000";
// How long the test waits for the service or the user before it gives up: the service passes
// over new databases every 10 s.
constexpr std::chrono::seconds kGuard{60};
// How long the test waits for the user to catch a child of the service's, or for the runs in the
// user's home after a catch: a pass's runs may all pass the user by, the next pass comes 10 s
// later, and each run takes long on a loaded machine.
constexpr std::chrono::seconds kCatchGuard{90};

// A process as /proc/<pid>/stat shows it, read without allocating: the user's program, a fork of
// the test, reads it too.
struct ProcessState {
  char Name[32] = {};
  char State = 0;
  pid_t Parent = 0;
  unsigned long long Started = 0;  // clock ticks after boot: tells a pid used again apart
};

bool ReadProcessState(pid_t pid, ProcessState& state) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The name may hold anything, ")" too: it ends at the last ")".
  const char* open = std::strchr(text, '(');
  const char* close = std::strrchr(text, ')');
  if (open == nullptr || close == nullptr || close < open || close[1] != ' ') return false;
  const auto length =
      std::min<std::size_t>(static_cast<std::size_t>(close - open - 1), sizeof state.Name - 1);
  std::memcpy(state.Name, open + 1, length);
  state.Name[length] = '\0';
  state.State = close[2];
  char* field = const_cast<char*>(close + 3);
  state.Parent = static_cast<pid_t>(std::strtol(field, &field, 10));
  for (int skipped = 5; skipped <= 21; ++skipped) std::strtoll(field, &field, 10);
  state.Started = std::strtoull(field, &field, 10);
  return true;
}

// The programs the service runs as a user. A child of the service's under another name has not
// started its program yet.
bool StartedItsTool(const ProcessState& state) {
  return std::strcmp(state.Name, "certutil") == 0 || std::strcmp(state.Name, "mkdir") == 0;
}

// The kernel's last pid, from /proc/sys/kernel/ns_last_pid held open as `fd`; -1 when unread.
long LastPid(int fd) {
  char text[32];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = '\0';
  return std::strtol(text, nullptr, 10);
}

// Stops the process `pid` as soon as the user may, the moment it runs as them: until then the
// kill is refused. Gives up once it is gone, or started a program while still root. True when it
// stopped, with `state` as it stopped.
bool StopOnceMine(pid_t pid, ProcessState& state) {
  ProcessState first;
  if (!ReadProcessState(pid, first)) return false;
  for (unsigned tries = 1; ::kill(pid, SIGSTOP) != 0; ++tries) {
    if (errno != EPERM) return false;
    if (tries % 1024 == 0 && (!ReadProcessState(pid, state) || state.Started != first.Started ||
                              std::strcmp(state.Name, first.Name) != 0)) {
      return false;
    }
  }
  // It stops on its way back from the kernel.
  while (ReadProcessState(pid, state) && state.Started == first.Started && state.State != 'Z') {
    if (state.State == 'T') return true;
    ::sched_yield();
  }
  return false;
}

// The user's program. It looks at each new process (the kernel's last pid, then the parent of
// each pid up to it), and stops each child of `service` the moment it becomes the user's, between
// the service's change of user and its exec when it is quick enough. A child stopped before its
// exec stays stopped and is reported on `reports`, as "<pid> <start> <parent>"; one stopped after
// is let go on to its end, so that the service goes on to its next run, and the next chance of a
// catch. It touches the user's `databases` all along, so that every pass over new databases runs
// certutil there again. Between its looks it sleeps: under load it is then the first to run when
// it wakes.
[[noreturn]] void StopEachChildOf(pid_t service, int reports,
                                  const std::vector<std::string>& databases) {
  const int lastPid = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  long seen = LastPid(lastPid);
  Clock::time_point touched;
  for (;;) {
    if (Clock::now() - touched >= std::chrono::milliseconds(100)) {
      for (const std::string& database : databases) {
        ::utimensat(AT_FDCWD, database.c_str(), nullptr, 0);
      }
      touched = Clock::now();
    }
    const long last = LastPid(lastPid);
    for (long pid = seen + 1; pid <= last; ++pid) {
      ProcessState state;
      if (!ReadProcessState(static_cast<pid_t>(pid), state) || state.Parent != service ||
          !StopOnceMine(static_cast<pid_t>(pid), state)) {
        continue;
      }
      if (StartedItsTool(state)) {
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        continue;
      }
      char line[96];
      const int length = std::snprintf(line, sizeof line, "%ld %llu %d\n", pid, state.Started,
                                       static_cast<int>(state.Parent));
      (void)!::write(reports, line, static_cast<std::size_t>(length));
    }
    seen = last;  // past pid_max the pids wrap around: those new ones pass, a later child is caught
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// A child of the service's that the user holds stopped before its exec.
struct HeldChild {
  pid_t Pid = 0;
  unsigned long long Started = 0;
};

// Still the same process, stopped, a child of `parent`.
bool StillHeld(const HeldChild& child, pid_t parent) {
  ProcessState state;
  return ReadProcessState(child.Pid, state) && state.Started == child.Started &&
         state.State == 'T' && state.Parent == parent;
}

bool Exists(const HeldChild& child) {
  ProcessState state;
  return ReadProcessState(child.Pid, state) && state.Started == child.Started;
}

// The processes whose real user is `uid`.
std::vector<pid_t> ProcessesOf(uid_t uid) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Uid:")) {
        if (std::strtoul(line.c_str() + 4, nullptr, 10) == uid) found.push_back(std::stoi(name));
        break;
      }
    }
  }
  return found;
}

// The user's program, run as kStoppingUser from construction to destruction: the test runs it
// only while it waits for a catch. Once it is destroyed, the user stops nothing more.
class StoppingUser {
 public:
  // `databases`: the cert9.db files in the user's home.
  explicit StoppingUser(pid_t service, const std::vector<std::string>& databases) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // Set once it is the user, as the change of user clears it: it never outlives the test.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kStoppingUser) != 0 ||
          ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test) {
        ::_exit(1);
      }
      StopEachChildOf(service, fds[1], databases);
    }
    ::close(fds[1]);
    reports_ = fds[0];
  }
  // Killed and reaped: no stop of the user's is under way any more.
  ~StoppingUser() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) ::close(reports_);
  }
  StoppingUser(const StoppingUser&) = delete;
  StoppingUser& operator=(const StoppingUser&) = delete;

  // The first child of `parent` the user reports and still holds as the test looks; nullopt when
  // none came within `guard`, or the program ended.
  std::optional<HeldChild> NextHeld(pid_t parent, std::chrono::seconds guard) {
    const Clock::time_point until = Clock::now() + guard;
    for (;;) {
      for (std::optional<Report> report; (report = TakeReport());) {
        if (report->Parent == parent && StillHeld(report->Child, parent)) return report->Child;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (pid_ <= 0 || left.count() <= 0 || !Read(static_cast<int>(left.count()))) {
        return std::nullopt;
      }
    }
  }

 private:
  struct Report {
    HeldChild Child;
    pid_t Parent = 0;
  };
  // Waits up to `timeoutMs` for more of the reports; false when none came or the program ended.
  bool Read(int timeoutMs) {
    pollfd ready{reports_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled < 0) return errno == EINTR;  // the caller waits on for what is left
    if (polled == 0) return false;
    char bytes[512];
    const ssize_t n = ::read(reports_, bytes, sizeof bytes);
    if (n <= 0) return false;
    unread_.append(bytes, static_cast<std::size_t>(n));
    return true;
  }
  // The first whole report read; nullopt when there is none.
  std::optional<Report> TakeReport() {
    for (;;) {
      const std::size_t end = unread_.find('\n');
      if (end == std::string::npos) return std::nullopt;
      Report report;
      int pid = 0, parent = 0;
      const bool read =
          std::sscanf(unread_.c_str(), "%d %llu %d", &pid, &report.Child.Started, &parent) == 3;
      unread_.erase(0, end + 1);
      if (!read) continue;
      report.Child.Pid = pid;
      report.Parent = parent;
      return report;
    }
  }

  pid_t pid_ = -1;
  int reports_ = -1;
  std::string unread_;
};

// An empty database in `folder`, made as its user makes it: certutil run as them.
void MakeDatabaseAs(const std::string& folder, const TRunAs& user) {
  TToolOptions options;
  options.WorkingDir = folder;
  options.RunAs = user;
  options.TimeoutMs = 30000;
  const TProcessResult made =
      TProcessUtils::RunTool({"certutil", "-N", "--empty-password", "-d", "sql:."}, options);
  ASSERT_EQ(made.ExitCode, 0) << folder << ": " << made.Output;
}

// The folders below `home` down to `folder` (relative), made and given to the user.
void MakeFoldersOf(const std::string& home, const std::string& folder, const TRunAs& user) {
  fs::create_directories(home + folder);
  for (fs::path made = folder; !made.empty(); made = made.parent_path()) {
    ASSERT_EQ(::chown((home + made.string()).c_str(), user.Uid, user.Gid), 0) << made;
  }
}

// The folders below `home` down to each of `folders` (relative), made and given to the user,
// each with an empty database of theirs.
void MakeDatabasesIn(const std::string& home, const std::vector<std::string>& folders,
                     const TRunAs& user) {
  for (const std::string& folder : folders) {
    ASSERT_NO_FATAL_FAILURE(MakeFoldersOf(home, folder, user));
    ASSERT_NO_FATAL_FAILURE(MakeDatabaseAs(home + folder, user));
  }
}

// Where the stopping user's browsers keep databases: many, as each run of the service's there is a
// chance to catch its child before its exec; few enough that a pass over new databases runs
// certutil in them all, three runs each (a listing and the two roots) within the 32 a home may
// cost.
std::vector<std::string> DatabaseFolders() {
  std::vector<std::string> folders = {".local/share/pki/nssdb"};
  for (char profile = 'a'; profile <= 'g'; ++profile) {
    folders.push_back(".mozilla/firefox/" + std::string(1, profile));
  }
  return folders;
}

// A new home of kStoppingUser's, `home` (in the users' folder, beside `staging`), with a copy of
// the user's database in `model` in each of DatabaseFolders(): made in `staging`, outside the
// users' folder, and moved in whole, so that the service never meets it half made.
void MakeStoppingUsersHome(const std::string& staging, const std::string& model,
                           const std::string& home) {
  const TRunAs user = UserIdentity(kStoppingUser);
  fs::create_directories(staging);
  ASSERT_EQ(::chown(staging.c_str(), user.Uid, user.Gid), 0);
  for (const std::string& folder : DatabaseFolders()) {
    ASSERT_NO_FATAL_FAILURE(MakeFoldersOf(staging, folder, user));
    for (const fs::directory_entry& file : fs::directory_iterator(model)) {
      const std::string copy = staging + folder + "/" + file.path().filename().string();
      fs::copy_file(file.path(), copy);
      ASSERT_EQ(::chown(copy.c_str(), user.Uid, user.Gid), 0) << copy;
    }
  }
  fs::rename(staging, home);
}

// Reads the pipe until a state whose `field` is false; false when the pipe closed, or the state
// did not come within kGuard.
bool AwaitStateWithout(PipeTestClient& pipe, const char* field) {
  const Clock::time_point until = Clock::now() + kGuard;
  while (Clock::now() < until) {
    const std::optional<std::string> message = pipe.Receive();
    if (!message) return false;
    const nlohmann::json read = nlohmann::json::parse(*message, nullptr, false);
    if (!read.is_object() || read.value("command", "") != "StateSetTo") continue;
    const nlohmann::json state = nlohmann::json::parse(read.value("settings", ""), nullptr, false);
    if (state.is_object() && !state.value(field, true)) return true;
  }
  return false;
}

// Asks for the state, then reads the pipe until one that tells the core's first engine is built:
// a settings change answered after this waits for no start.
bool AwaitFirstEngine(PipeTestClient& pipe) {
  return pipe.Send(R"({"command":"InitClient"})") && AwaitStateWithout(pipe, "starting");
}

// Switches the last protection switch off, then reads the pipe until the answer: the state with
// protection off.
bool SwitchProtectionOff(PipeTestClient& pipe) {
  return pipe.Send(R"({"command":"SetSetting","settings":)"
                   R"({"category":"RealTime","name":"AdBlocking","type":2,"value":false}})") &&
         AwaitStateWithout(pipe, "enabled");
}

class StoppingUserTest : public ::testing::Test {
 protected:
  // Before the service starts, which takes its environment.
  ScopedEnv execDeadline_{"TESSALINE_EXEC_DEADLINE_MS", kExecDeadlineMs};
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the service and the user's program need root";
    // Nothing else may run as the user: the test counts their processes at its end.
    ASSERT_TRUE(ProcessesOf(kStoppingUser).empty()) << "uid " << kStoppingUser << " is in use";
    service_.emplace(dir_.Path() + "installation/");
    // Three of the four protection switches off: switching the fourth off shows in the answer.
    WriteFile(service_->DataDir() + "config/app.json",
              R"({"App": {"HTTPSFiltering": true, "AutoUpdate": false, "LaunchAtStartup": false},)"
              R"( "RealTime": {"AdBlocking": true, "Trackers": false, "Security": false,)"
              R"( "Annoyances": false}})");
    ASSERT_NO_FATAL_FAILURE(
        MakeDatabasesIn(service_->SystemRoot() + "/", {"model"}, UserIdentity(kStoppingUser)));
    model_ = service_->SystemRoot() + "/model/";
  }
  void TearDown() override {
    if (!service_) return;
    const std::optional<std::string> problems = service_->Stop();
    EXPECT_FALSE(problems) << *problems;
    if (HasFailure()) std::cout << service_->Diagnostics();
  }

  // A child of the service's that the user holds stopped before its exec, their program running
  // meanwhile; none when it was not caught within kCatchGuard. The wait makes a new home of the
  // user's, sorted before the other user's: the service's next pass over new databases runs
  // certutil there, whatever runs failed in the user's other homes, and runs it again in every
  // database the user's program touches.
  void CatchChild(std::optional<HeldChild>& held) {
    const std::string home =
        service_->SystemRoot() + "/home/mallory-" + std::to_string(++homes_) + "/";
    std::vector<std::string> databases;
    for (const std::string& folder : DatabaseFolders()) {
      databases.push_back(home + folder + "/cert9.db");
    }
    StoppingUser user(service_->Pid(), databases);
    ASSERT_NO_FATAL_FAILURE(
        MakeStoppingUsersHome(service_->SystemRoot() + "/staging/", model_, home));
    held = user.NextHeld(service_->Pid(), kCatchGuard);
    ASSERT_TRUE(held) << "the user caught no child of the service's in " << kCatchGuard.count()
                      << " s";
  }

  TempDir dir_;
  std::optional<ServiceUnderTest> service_;
  // The user's database that their homes get copies of, outside the users' folder.
  std::string model_;
  int homes_ = 0;
};

TEST_F(StoppingUserTest, HoldsUpNeitherThePipeNorAnotherUsersDatabasesNorTheStop) {
  const std::optional<std::string> failure = service_->Start();
  ASSERT_FALSE(failure) << *failure;
  const pid_t service = service_->Pid();

  {
    SCOPED_TRACE("the pipe while a child is held");
    PipeTestClient pipe(service_->PipePath());
    ASSERT_TRUE(pipe.Connected());
    ASSERT_TRUE(AwaitFirstEngine(pipe)) << "no state of a built engine came";
    std::optional<HeldChild> held;
    ASSERT_NO_FATAL_FAILURE(CatchChild(held));
    ASSERT_TRUE(SwitchProtectionOff(pipe)) << "no state with protection off came";
    EXPECT_TRUE(StillHeld(*held, service)) << "the answer came only once the child was gone";
    ::kill(held->Pid, SIGCONT);  // on to its exec: the user stops nothing more
  }
  {
    SCOPED_TRACE("another user's new database while a child is held");
    std::optional<HeldChild> held;
    ASSERT_NO_FATAL_FAILURE(CatchChild(held));
    const std::string profile = ".mozilla/firefox/new";
    ASSERT_NO_FATAL_FAILURE(
        MakeDatabasesIn(service_->UserHome(), {profile},
                        {ServiceUnderTest::kUserId, ServiceUnderTest::kUserId, std::nullopt, {}}));
    const std::optional<std::string> listing =
        AwaitBrowserRoots(service_->UserHome() + profile, kCatchGuard);
    EXPECT_FALSE(listing) << "the database holds:\n" << *listing;
    EXPECT_TRUE(StillHeld(*held, service)) << "the roots came only once the child was gone";
    ::kill(held->Pid, SIGKILL);  // as its exec deadline would
  }
  SCOPED_TRACE("the stop while a child is held");
  std::optional<HeldChild> held;
  ASSERT_NO_FATAL_FAILURE(CatchChild(held));
  const std::optional<std::string> problems = service_->Stop();
  EXPECT_FALSE(problems) << *problems;
  EXPECT_FALSE(Exists(*held));
  // Nothing of the user's is left: the child held went with the service.
  EXPECT_EQ(ProcessesOf(kStoppingUser), std::vector<pid_t>{});
}

}  // namespace
}  // namespace veq::test
