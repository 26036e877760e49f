// A user who stops their own processes over and over while the root service runs certutil as
// them: TessalineService with the real core, and a real program of the user's that stops every
// process of its uid (kill(-1, SIGSTOP)), the service's children among them between their change
// of user and their exec. Such a held child costs the service its exec deadline and the user's
// home its share of the operation, nothing more: while one is held the pipe answers a settings
// change, another user's new database gets the roots, and SIGTERM ends the service.

#include <dirent.h>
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
#include <atomic>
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
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;

// A uid without an account that nothing else runs as: its user stops every process of the uid.
constexpr uid_t kStoppingUser = 4343;
// The service's children the user catches before the test stops the service, each costing the
// service its exec deadline: the start's two installations of a root and the first pass over new
// databases each give the user a chance.
constexpr int kCatches = 3;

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

// Lets a tool that started its program run to its end: the stops pause meanwhile.
void LetItEnd(pid_t pid, unsigned long long started, std::atomic<bool>& paused) {
  paused = true;
  ProcessState state;
  while (ReadProcessState(pid, state) && state.Started == started && state.State != 'Z') {
    if (state.State == 'T') ::kill(pid, SIGCONT);  // a stop sent just before the pause
    ::sched_yield();
  }
  paused = false;
}

// The user's program. Three threads stop every process of its uid but its own (kill(-1) spares
// the caller's threads) as fast as they can; the fourth looks at what they stopped, and touches
// the user's `databases` all along, so that every pass over new databases runs certutil there
// again. A child caught before its exec stays stopped and is reported once on `reports`, as
// "<pid> <start> <parent>"; a tool caught after its exec is let go on to its end, so that the
// service goes on to its next run, and the next catch.
[[noreturn]] void StopEverythingOfMine(int reports, const std::vector<std::string>& databases) {
  static std::atomic<bool> paused{false};
  for (int i = 0; i < 3; ++i) {
    std::thread([] {
      for (;;) {
        if (!paused) ::kill(-1, SIGSTOP);
      }
    }).detach();
  }
  struct Caught {
    pid_t Pid;
    unsigned long long Started;
  };
  constexpr std::size_t kKept = 64;
  Caught caught[kKept] = {};
  std::size_t count = 0;
  const pid_t self = ::getpid();
  for (;;) {
    for (const std::string& database : databases) {
      ::utimensat(AT_FDCWD, database.c_str(), nullptr, 0);
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) continue;
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, &end, 10));
      ProcessState state;
      if (*end != '\0' || pid <= 0 || pid == self || ::kill(pid, 0) != 0 ||
          !ReadProcessState(pid, state) || state.State != 'T') {
        continue;
      }
      if (StartedItsTool(state)) {
        LetItEnd(pid, state.Started, paused);
        continue;
      }
      const bool known = std::any_of(caught, caught + std::min(count, kKept), [&](const Caught& c) {
        return c.Pid == pid && c.Started == state.Started;
      });
      if (known) continue;
      caught[count++ % kKept] = {pid, state.Started};
      char line[96];
      const int length = std::snprintf(line, sizeof line, "%d %llu %d\n", static_cast<int>(pid),
                                       state.Started, static_cast<int>(state.Parent));
      (void)!::write(reports, line, static_cast<std::size_t>(length));
    }
    ::closedir(proc);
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

// The user's program, run as kStoppingUser from construction to destruction.
class StoppingUser {
 public:
  // `databases`: the cert9.db files in the user's home.
  explicit StoppingUser(const std::vector<std::string>& databases) {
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
      StopEverythingOfMine(fds[1], databases);
    }
    ::close(fds[1]);
    reports_ = fds[0];
  }
  ~StoppingUser() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) ::close(reports_);
  }
  StoppingUser(const StoppingUser&) = delete;
  StoppingUser& operator=(const StoppingUser&) = delete;

  pid_t Pid() const { return pid_; }

  // Takes in what the user reported so far, without waiting: a child reported after this was
  // caught after this.
  void CatchUp(pid_t parent) {
    std::optional<HeldChild> ignored;
    while (Read(0) || TakeReport(parent, ignored)) continue;
  }
  // The next child of `parent` the user reports and still holds as the test looks; nullopt when
  // none came within 60 s.
  std::optional<HeldChild> NextHeld(pid_t parent) {
    for (;;) {
      std::optional<HeldChild> child;
      while (!TakeReport(parent, child)) {
        if (!Read(60000)) return std::nullopt;
      }
      if (child && StillHeld(*child, parent)) return child;
    }
  }
  // The children of the service the user caught so far, held or ended since.
  int Caught() const { return caught_; }

 private:
  // More of the reports, waiting up to `timeoutMs` for them; false when none came.
  bool Read(int timeoutMs) {
    pollfd ready{reports_, POLLIN, 0};
    char bytes[512];
    if (::poll(&ready, 1, timeoutMs) != 1) return false;
    const ssize_t n = ::read(reports_, bytes, sizeof bytes);
    if (n <= 0) return false;
    unread_.append(bytes, static_cast<std::size_t>(n));
    return true;
  }
  // Takes the first whole report; false when there is none. A child of `parent` is counted and
  // put in `child`.
  bool TakeReport(pid_t parent, std::optional<HeldChild>& child) {
    const std::size_t end = unread_.find('\n');
    if (end == std::string::npos) return false;
    HeldChild reported;
    int pid = 0, from = 0;
    const bool read =
        std::sscanf(unread_.c_str(), "%d %llu %d", &pid, &reported.Started, &from) == 3;
    unread_.erase(0, end + 1);
    child.reset();
    if (read && from == parent) {
      ++caught_;
      reported.Pid = pid;
      child = reported;
    }
    return true;
  }

  pid_t pid_ = -1;
  int reports_ = -1;
  std::string unread_;
  int caught_ = 0;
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

// The folders below `home` down to each of `folders` (relative), made and given to the user,
// each with an empty database of theirs.
void MakeDatabasesIn(const std::string& home, const std::vector<std::string>& folders,
                     const TRunAs& user) {
  for (const std::string& folder : folders) {
    fs::create_directories(home + folder);
    for (fs::path made = folder; !made.empty(); made = made.parent_path()) {
      ASSERT_EQ(::chown((home + made.string()).c_str(), user.Uid, user.Gid), 0) << made;
    }
    ASSERT_NO_FATAL_FAILURE(MakeDatabaseAs(home + folder, user));
  }
}

// Reads the pipe until a state that tells the core's first engine is built, asking for it
// first: a settings change answered after this waits for no start. False when the pipe closed or
// stayed quiet for 60 s.
bool AwaitFirstEngine(PipeTestClient& pipe) {
  if (!pipe.Send(R"({"command":"InitClient"})")) return false;
  while (const std::optional<std::string> message = pipe.Receive()) {
    const nlohmann::json read = nlohmann::json::parse(*message, nullptr, false);
    if (!read.is_object() || read.value("command", "") != "StateSetTo") continue;
    const nlohmann::json state = nlohmann::json::parse(read.value("settings", ""), nullptr, false);
    if (state.is_object() && !state.value("starting", true)) return true;
  }
  return false;
}

// Switches the last protection switch off, then reads the pipe until the answer: the state with
// protection off. False when the pipe closed or stayed quiet for 60 s.
bool SwitchProtectionOff(PipeTestClient& pipe) {
  if (!pipe.Send(R"({"command":"SetSetting","settings":)"
                 R"({"category":"RealTime","name":"AdBlocking","type":2,"value":false}})")) {
    return false;
  }
  while (const std::optional<std::string> message = pipe.Receive()) {
    const nlohmann::json read = nlohmann::json::parse(*message, nullptr, false);
    if (!read.is_object() || read.value("command", "") != "StateSetTo") continue;
    const nlohmann::json state = nlohmann::json::parse(read.value("settings", ""), nullptr, false);
    if (state.is_object() && !state.value("enabled", true)) return true;
  }
  return false;
}

class StoppingUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the service and the user's program need root";
    // The user's program stops every process of its uid.
    ASSERT_TRUE(ProcessesOf(kStoppingUser).empty()) << "uid " << kStoppingUser << " is in use";
    service_.emplace(dir_.Path() + "installation/");
    // Three of the four protection switches off: switching the fourth off shows in the answer.
    WriteFile(service_->DataDir() + "config/app.json",
              R"({"App": {"HTTPSFiltering": true, "AutoUpdate": false, "LaunchAtStartup": false},)"
              R"( "RealTime": {"AdBlocking": true, "Trackers": false, "Security": false,)"
              R"( "Annoyances": false}})");
  }
  void TearDown() override {
    if (!service_) return;
    const std::optional<std::string> problems = service_->Stop();
    EXPECT_FALSE(problems) << *problems;
    if (HasFailure()) std::cout << service_->Diagnostics();
  }

  TempDir dir_;
  std::optional<ServiceUnderTest> service_;
};

TEST_F(StoppingUserTest, HoldsUpNeitherThePipeNorAnotherUsersDatabasesNorTheStop) {
  // Sorted before the other user's home, so a pass gets to theirs after the held child.
  const std::string home = service_->SystemRoot() + "/home/mallory/";
  fs::create_directories(home);
  const TRunAs user = UserIdentity(kStoppingUser);
  ASSERT_EQ(::chown(home.c_str(), user.Uid, user.Gid), 0);
  // Many databases: every run of the service's there is a chance to catch its child, and few
  // of those children are caught before their exec.
  std::vector<std::string> folders = {".local/share/pki/nssdb"};
  for (char profile = 'a'; profile <= 'l'; ++profile) {
    folders.push_back(".mozilla/firefox/" + std::string(1, profile));
  }
  ASSERT_NO_FATAL_FAILURE(MakeDatabasesIn(home, folders, user));
  std::vector<std::string> databases;
  for (const std::string& folder : folders) databases.push_back(home + folder + "/cert9.db");

  StoppingUser stopping(databases);
  ASSERT_GT(stopping.Pid(), 0);
  const std::optional<std::string> failure = service_->Start();
  ASSERT_FALSE(failure) << *failure;
  const pid_t service = service_->Pid();

  {
    SCOPED_TRACE("the pipe while a child is held");
    PipeTestClient pipe(service_->PipePath());
    ASSERT_TRUE(pipe.Connected());
    ASSERT_TRUE(AwaitFirstEngine(pipe));
    // A child caught from now on: the whole of its exec deadline is still ahead.
    stopping.CatchUp(service);
    const std::optional<HeldChild> held = stopping.NextHeld(service);
    ASSERT_TRUE(held) << "the user caught no child of the service's";
    ASSERT_TRUE(SwitchProtectionOff(pipe));
    EXPECT_TRUE(StillHeld(*held, service)) << "the answer came only once the child was gone";
  }
  {
    SCOPED_TRACE("another user's new database");
    const std::string profile = ".mozilla/firefox/new";
    ASSERT_NO_FATAL_FAILURE(
        MakeDatabasesIn(service_->UserHome(), {profile},
                        {ServiceUnderTest::kUserId, ServiceUnderTest::kUserId, std::nullopt, {}}));
    const std::optional<std::string> listing = AwaitBrowserRoots(service_->UserHome() + profile);
    ASSERT_FALSE(listing) << "the database holds:\n" << *listing;
  }
  SCOPED_TRACE("the stop while a child is held");
  std::optional<HeldChild> held;
  do {
    held = stopping.NextHeld(service);
    ASSERT_TRUE(held) << "the user caught " << stopping.Caught() << " of the service's children";
  } while (stopping.Caught() < kCatches || !StillHeld(*held, service));
  const std::optional<std::string> problems = service_->Stop();
  EXPECT_FALSE(problems) << *problems;
  EXPECT_FALSE(Exists(*held));
  // Nothing of the user's is left but their program: every child held went with the service.
  EXPECT_EQ(ProcessesOf(kStoppingUser), std::vector<pid_t>{stopping.Pid()});
}

}  // namespace
}  // namespace veq::test
