#include "foundation/system/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "foundation/system/account.h"

extern char** environ;

namespace veq {

namespace {

using Clock = std::chrono::steady_clock;

// The file execve() needs: argv[0] itself when it holds "/", else its first executable match
// in PATH. Empty when there is none.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

bool IsOwnIdentity(const TRunAs& runAs) { return runAs.Uid == geteuid() && runAs.Gid == getegid(); }

// Where the child works: a path, an open folder (`Fd` >= 0), or the caller's folder.
struct TWorkingFolder {
  const std::string& Path;
  int Fd = -1;
};

// Closes every descriptor from 3 up but `keepA` and `keepB` (-1: none). Async-signal-safe.
bool CloseAllBut(int keepA, int keepB) {
  unsigned from = 3;
  for (const int keep : {std::min(keepA, keepB), std::max(keepA, keepB)}) {
    if (keep < static_cast<int>(from)) continue;
    const auto fd = static_cast<unsigned>(keep);
    if (fd > from && close_range(from, fd - 1, 0) != 0) return false;
    from = fd + 1;
  }
  return close_range(from, ~0U, 0) == 0;
}

// Waits until the child has started its program (the close-on-exec report pipe closes) or
// reported why it could not. Past `execBy` the child is killed: its user may have stopped it.
// True when it started; else it is reaped and errno tells why.
bool AwaitExec(pid_t pid, int reportFd, Clock::time_point execBy) {
  int error = 0;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(execBy - Clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      break;
    }
    pollfd pfd{reportFd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = ready > 0 ? read(reportFd, &error, sizeof error) : -1;
    if (n == 0) return true;
    if (n > 0) break;
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  kill(pid, SIGKILL);  // a stopped child ends at SIGKILL too
  WaitForExit(pid, -1);
  errno = error;
  return false;
}

// posix_spawn can change neither credentials nor the umask: fork, drop to `runAs`, then exec.
// The child reports a failure before or at exec through a close-on-exec pipe, so the caller sees
// -1 as it would from posix_spawn.
pid_t SpawnAs(const std::vector<char*>& args, const TWorkingFolder& folder, int outputFd,
              int inputFd, const TRunAs& runAs, const TSpawnWatch& watch) {
  const bool switchIdentity = !IsOwnIdentity(runAs);
  const std::string program = ResolveProgram(args[0]);
  if (program.empty()) return -1;
  // A program run as another user gets a fixed environment, never the service's own: that user
  // may read it from /proc while the program runs.
  static char kPath[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  static char kLocale[] = "LC_ALL=C";
  char* plainEnvironment[] = {kPath, kLocale, nullptr};
  char** environment = switchIdentity ? plainEnvironment : environ;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const Clock::time_point execBy = watch.ExecBy.value_or(Clock::now() + ExecDeadline());
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    auto fail = [&] {
      const int error = errno;
      [[maybe_unused]] const ssize_t ignored = write(report[1], &error, sizeof error);
      _exit(127);
    };
    const int input = inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) fail();
    if (outputFd >= 0 && (dup2(outputFd, STDOUT_FILENO) < 0 || dup2(outputFd, STDERR_FILENO) < 0)) {
      fail();
    }
    // None of the caller's other descriptors reach the program, nor stay with a child its user
    // may stop before exec (another spawn's report pipe among them).
    if (!CloseAllBut(report[1], folder.Fd) ||
        (folder.Fd >= 0 && fcntl(folder.Fd, F_SETFD, FD_CLOEXEC) != 0)) {
      fail();
    }
    if (switchIdentity && (setgroups(runAs.Groups.size(), runAs.Groups.data()) != 0 ||
                           setgid(runAs.Gid) != 0 || setuid(runAs.Uid) != 0)) {
      fail();
    }
    if (runAs.Umask) umask(*runAs.Umask);
    if (watch.BeforeExec != nullptr) watch.BeforeExec();
    // After the switch: the folder is entered with the rights of the user the program runs as.
    if (folder.Fd >= 0 ? fchdir(folder.Fd) != 0
                       : !folder.Path.empty() && chdir(folder.Path.c_str()) != 0) {
      fail();
    }
    execve(program.c_str(), args.data(), environment);
    fail();
  }
  close(report[1]);
  if (watch.Forked) watch.Forked(pid);
  const bool started = AwaitExec(pid, report[0], execBy);
  const int error = errno;
  close(report[0]);
  errno = error;
  return started ? pid : -1;
}

pid_t Spawn(const std::vector<std::string>& argv, const TWorkingFolder& folder, int outputFd,
            const std::optional<TRunAs>& runAs, int inputFd, const TSpawnWatch& watch) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (runAs && (!IsOwnIdentity(*runAs) || runAs->Umask)) {
    return SpawnAs(args, folder, outputFd, inputFd, *runAs, watch);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  }
  if (folder.Fd >= 0) {
    posix_spawn_file_actions_addfchdir_np(&actions, folder.Fd);
  } else if (!folder.Path.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.Path.c_str());
  }
  // Sockets opened without close-on-exec (Asio's listeners among them) stay with this process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = -1;
  const int error = argv[0].find('/') != std::string::npos
                        ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ)
                        : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    return -1;
  }
  if (watch.Forked) watch.Forked(pid);
  return pid;
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir,
                   int outputFd, const std::optional<TRunAs>& runAs, int inputFd,
                   const TSpawnWatch& watch) {
  return Spawn(argv, {workingDir}, outputFd, runAs, inputFd, watch);
}

pid_t SpawnProcessInFolder(const std::vector<std::string>& argv, int workingDirFd, int outputFd,
                           const std::optional<TRunAs>& runAs, int inputFd,
                           const TSpawnWatch& watch) {
  static const std::string kNoPath;
  if (workingDirFd < 0) return -1;
  return Spawn(argv, {kNoPath, workingDirFd}, outputFd, runAs, inputFd, watch);
}

TRunAs UserIdentity(uid_t uid) {
  const std::optional<TAccount> account = LookUpAccount(uid);
  if (!account) return {uid, kNoGroup, std::nullopt, {}};
  TRunAs identity{uid, account->Gid, std::nullopt, AccountGroups(*account)};
  if (identity.Groups.empty()) identity.Groups.push_back(account->Gid);
  return identity;
}

std::chrono::milliseconds ExecDeadline() {
  static const std::chrono::milliseconds deadline = [] {
    const char* text = std::getenv("TESSALINE_EXEC_DEADLINE_MS");
    const std::string_view digits = text != nullptr ? text : "";
    std::uint32_t ms = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (error != std::errc() || end != digits.data() + digits.size() || ms == 0) {
      return std::chrono::milliseconds(kExecDeadline);
    }
    return std::chrono::milliseconds(ms);
  }();
  return deadline;
}

int WaitForExit(pid_t pid, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (done == 0) {
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReapInBackground(pid_t pid) {
  if (pid <= 0) return;
  std::thread([pid] { WaitForExit(pid, -1); }).detach();
}

}  // namespace veq
