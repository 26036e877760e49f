#include "foundation/system/process_utils.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "foundation/files/unique_fd.h"
#include "foundation/system/shell_open.h"
#include "foundation/system/spawn.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimedOutExitCode = 99;
constexpr int kElevatedWaitMs = 5000;
constexpr auto kStopPassPause = std::chrono::milliseconds(500);

class PkexecElevation : public IElevation {
 public:
  pid_t Start(const std::string& program, const std::vector<std::string>& args) override {
    std::vector<std::string> argv{"pkexec", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnProcess(argv);
  }
};

std::mutex gElevationLock;
std::shared_ptr<IElevation> gElevation;

std::shared_ptr<IElevation> Elevation() {
  std::lock_guard lock(gElevationLock);
  if (!gElevation) gElevation = std::make_shared<PkexecElevation>();
  return gElevation;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable name: the file name of its path, else the kernel's short name for it.
std::string ExeName(std::uint32_t pid, const std::string& fullPath) {
  if (!fullPath.empty()) return FileNamePart(fullPath);
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// Kills the whole process with SIGKILL (the exit the system's "terminate" means).
bool Kill(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

// The tools being waited on, so that a stop can end them; `cancelled` refuses new ones.
struct TToolRuns {
  std::mutex Lock;
  std::set<pid_t> Running;
  bool Cancelled = false;
};

TToolRuns& ToolRuns() {
  static TToolRuns runs;
  return runs;
}

// Starts the tool unless runs are cancelled, and keeps its pid from the fork until the guard
// goes. The spawn itself runs outside the lock: a child its user stopped before exec must not
// hold up a stop or another run.
class TToolRun {
 public:
  TToolRun(const std::vector<std::string>& argv, const TToolOptions& options, int outputFd) {
    if (TProcessUtils::ToolRunsCancelled()) return;
    TSpawnWatch watch;
    watch.ExecBy = options.ExecBy;
    watch.BeforeExec = options.BeforeExec;
    watch.Forked = [this](pid_t pid) { Keep(pid); };
    const pid_t pid = options.WorkingDirFd >= 0
                          ? SpawnProcessInFolder(argv, options.WorkingDirFd, outputFd,
                                                 options.RunAs, options.InputFd, watch)
                          : SpawnProcess(argv, options.WorkingDir, outputFd, options.RunAs,
                                         options.InputFd, watch);
    if (pid < 0) {
      execTimedOut_ = errno == ETIMEDOUT;
      Forget();
    }
  }
  ~TToolRun() { Forget(); }
  TToolRun(const TToolRun&) = delete;
  TToolRun& operator=(const TToolRun&) = delete;
  pid_t Pid() const { return pid_; }
  // The child was killed before it started the program, at the deadline of its exec.
  bool ExecTimedOut() const { return execTimedOut_; }

 private:
  void Keep(pid_t pid) {
    TToolRuns& runs = ToolRuns();
    std::lock_guard lock(runs.Lock);
    pid_ = pid;
    runs.Running.insert(pid);
    if (runs.Cancelled) Kill(pid);  // the stop came while it forked
  }
  void Forget() {
    if (pid_ <= 0) return;
    TToolRuns& runs = ToolRuns();
    std::lock_guard lock(runs.Lock);
    runs.Running.erase(pid_);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  bool execTimedOut_ = false;
};

}  // namespace

void TProcessUtils::EnumProcesses(const TEnumCallback& callback) {
  const pid_t self = getpid();
  std::error_code error;
  fs::directory_iterator it("/proc", error);
  bool more = true;
  for (; more && !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    if (pid == static_cast<std::uint32_t>(self)) continue;
    const std::string path = GetPathFromPID(pid);
    callback(pid, path, ExeName(pid, path), more);
  }
}

std::string TProcessUtils::GetPathFromPID(std::uint32_t processId) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
  return error ? std::string() : exe.string();
}

std::vector<std::string> TProcessUtils::GetRunningProcesses(bool getFullPath) {
  std::vector<std::string> result;
  EnumProcesses([&](std::uint32_t, const std::string& path, const std::string& exe, bool&) {
    const std::string& entry = getFullPath ? path : exe;
    if (std::find(result.begin(), result.end(), entry) == result.end()) result.push_back(entry);
  });
  return result;
}

std::vector<std::string> TProcessUtils::GetRunningProcessesMatchShortProcName(
    const std::string& shortProc, const std::vector<std::string>& procsLongNames) {
  std::vector<std::string> result;
  for (const std::string& longName : procsLongNames) {
    if (FileNamePart(longName) == shortProc) result.push_back(longName);
  }
  return result;
}

bool TProcessUtils::processExists(const std::string& exeFileName) {
  std::string ignored;
  return processExists(exeFileName, ignored);
}

bool TProcessUtils::processExists(const std::string& exeFileName, std::string& outFilePath) {
  const bool byPath = exeFileName.find('/') != std::string::npos;
  std::string found;
  EnumProcesses([&](std::uint32_t, const std::string& path, const std::string& exe, bool& more) {
    if ((byPath ? path : exe) != exeFileName) return;
    found = byPath ? exe : path;
    more = false;
  });
  outFilePath = found;
  return !found.empty();
}

std::vector<TProcessInfo> TProcessUtils::GetVisibleProcesses() { return {}; }

bool TProcessUtils::TerminateProcessByID(std::uint32_t processId) {
  return Kill(static_cast<pid_t>(processId));
}

void TProcessUtils::KillTask(const std::string& exeFileName) {
  const bool byPath = exeFileName.find('/') != std::string::npos;
  EnumProcesses([&](std::uint32_t pid, const std::string& path, const std::string& exe, bool&) {
    if ((byPath ? path : exe) == exeFileName) Kill(static_cast<pid_t>(pid));
  });
}

bool TProcessUtils::EnsureProcessStopped(const std::string& path, int secTimeout) {
  bool running = false;
  for (int pass = 0; pass < 2 * secTimeout; ++pass) {
    running = processExists(path);
    if (!running) return false;
    KillTask(path);
    std::this_thread::sleep_for(kStopPassPause);
  }
  return running;
}

void TProcessUtils::Run(const std::string& path, const std::vector<std::string>& args,
                        const std::string& dir) {
  if (!IsExecutableFile(path)) {
    ShellOpen(path);
    return;
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  ReapInBackground(SpawnProcess(argv, dir));
}

void TProcessUtils::RunNoWait(const std::string& path) { Run(path, {}, {}); }

bool TProcessUtils::RunAsAdmin(const std::string& filename,
                               const std::vector<std::string>& parameters, bool /*visible*/,
                               bool waitFinish) {
  const pid_t pid = Elevation()->Start(filename, parameters);
  if (pid < 0) return false;
  if (pid > 0) {
    if (!waitFinish || WaitForExit(pid, kElevatedWaitMs) < 0) ReapInBackground(pid);
  }
  return true;
}

void TProcessUtils::ExecuteAndWait(const std::vector<std::string>& argv,
                                   const std::string& workingDir,
                                   const std::optional<TRunAs>& runAs,
                                   const std::string& inputFile) {
  TUniqueFd input;
  if (!inputFile.empty()) {
    input = TUniqueFd(inputFile, O_RDONLY);
    if (!input.Valid()) return;
  }
  TToolOptions options;
  options.WorkingDir = workingDir;
  options.InputFd = input.Get();
  options.RunAs = runAs;
  const TToolRun run(argv, options, -1);
  if (run.Pid() > 0) WaitForExit(run.Pid(), -1);
}

TProcessResult TProcessUtils::ExecuteAndCapture(const std::vector<std::string>& argv,
                                                const std::string& workingDir, int timeoutMs,
                                                const std::optional<TRunAs>& runAs) {
  TToolOptions options;
  options.WorkingDir = workingDir;
  options.RunAs = runAs;
  options.TimeoutMs = timeoutMs;
  return RunTool(argv, options);
}

TProcessResult TProcessUtils::RunTool(const std::vector<std::string>& argv,
                                      const TToolOptions& options) {
  const int timeoutMs = options.TimeoutMs;
  TProcessResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  // The limit counts from the fork: a child that reaches its exec late has less of it left.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const TToolRun run(argv, options, fds[1]);
  const pid_t pid = run.Pid();
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    result.TimedOut = run.ExecTimedOut();
    return result;
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);

  std::string bytes;
  char chunk[4096];
  auto drain = [&] {
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
      const size_t room = options.MaxOutput - std::min(options.MaxOutput, bytes.size());
      bytes.append(chunk, std::min(room, static_cast<size_t>(n)));
    }
    return n == 0;  // end of output
  };
  bool outputEnded = false;
  int exitCode = -1;
  while (true) {
    int waitMs = 100;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100));
    }
    if (!outputEnded) {
      pollfd pfd{fds[0], POLLIN, 0};
      if (poll(&pfd, 1, waitMs) > 0) outputEnded = drain();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 10)));
    }
    exitCode = WaitForExit(pid, 0);
    if (exitCode >= 0) {
      drain();  // what the program wrote just before it ended
      break;
    }
    if (timeoutMs >= 0 && Clock::now() >= deadline) {
      Kill(pid);
      WaitForExit(pid, -1);
      drain();
      exitCode = kTimedOutExitCode;
      result.TimedOut = true;
      break;
    }
  }
  close(fds[0]);
  result.Success = true;
  result.Output = DecodeText(bytes);
  result.ExitCode = exitCode;
  return result;
}

void TProcessUtils::CancelToolRuns() {
  TToolRuns& runs = ToolRuns();
  std::lock_guard lock(runs.Lock);
  runs.Cancelled = true;
  for (const pid_t pid : runs.Running) Kill(pid);
}

void TProcessUtils::AllowToolRuns() {
  TToolRuns& runs = ToolRuns();
  std::lock_guard lock(runs.Lock);
  runs.Cancelled = false;
}

bool TProcessUtils::ToolRunsCancelled() {
  TToolRuns& runs = ToolRuns();
  std::lock_guard lock(runs.Lock);
  return runs.Cancelled;
}

void TProcessUtils::OpenExplorerAndSelectFile(const std::string& filePath) {
  ShellOpen(fs::path(filePath).parent_path().string());
}

void TProcessUtils::FlushMemory() { malloc_trim(0); }

void TProcessUtils::SetProcessEcoMode(bool enabled) {
  // Priorities are per thread on Linux: apply to every thread of the process.
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioClassShift = 13;
  const int ioClass = enabled ? 3 /* idle */ : 0 /* none: follow the CPU priority */;
  std::error_code error;
  for (fs::directory_iterator it("/proc/self/task", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const auto tid = static_cast<id_t>(std::stoul(it->path().filename().string()));
    setpriority(PRIO_PROCESS, tid, enabled ? 19 : 0);
    syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, ioClass << kIoprioClassShift);
  }
}

std::shared_ptr<IElevation> TProcessUtils::SetElevation(std::shared_ptr<IElevation> elevation) {
  std::lock_guard lock(gElevationLock);
  return std::exchange(gElevation, std::move(elevation));
}

}  // namespace veq
