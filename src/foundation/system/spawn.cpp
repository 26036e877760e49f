#include "foundation/system/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace veq {

namespace {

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

// posix_spawn can change neither credentials nor the umask: fork, drop to `runAs`, then exec.
// The child reports a failure before or at exec through a close-on-exec pipe, so the caller sees
// -1 as it would from posix_spawn.
pid_t SpawnAs(const std::vector<char*>& args, const TWorkingFolder& folder, int outputFd,
              int inputFd, const TRunAs& runAs) {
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
    // None of the caller's other descriptors reach the program.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (switchIdentity &&
        (setgroups(0, nullptr) != 0 || setgid(runAs.Gid) != 0 || setuid(runAs.Uid) != 0)) {
      fail();
    }
    if (runAs.Umask) umask(*runAs.Umask);
    // After the switch: the folder is entered with the rights of the user the program runs as.
    if (folder.Fd >= 0 ? fchdir(folder.Fd) != 0
                       : !folder.Path.empty() && chdir(folder.Path.c_str()) != 0) {
      fail();
    }
    execve(program.c_str(), args.data(), environment);
    fail();
  }
  close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    WaitForExit(pid, -1);
    return -1;
  }
  return pid;
}

pid_t Spawn(const std::vector<std::string>& argv, const TWorkingFolder& folder, int outputFd,
            const std::optional<TRunAs>& runAs, int inputFd) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (runAs && (!IsOwnIdentity(*runAs) || runAs->Umask)) {
    return SpawnAs(args, folder, outputFd, inputFd, *runAs);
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
  return error == 0 ? pid : -1;
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir,
                   int outputFd, const std::optional<TRunAs>& runAs, int inputFd) {
  return Spawn(argv, {workingDir}, outputFd, runAs, inputFd);
}

pid_t SpawnProcessInFolder(const std::vector<std::string>& argv, int workingDirFd, int outputFd,
                           const std::optional<TRunAs>& runAs, int inputFd) {
  static const std::string kNoPath;
  if (workingDirFd < 0) return -1;
  return Spawn(argv, {kNoPath, workingDirFd}, outputFd, runAs, inputFd);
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
