#pragma once
// Everything the system does with other processes: listing and finding running programs by name
// or full path, stopping them, starting programs (plainly, elevated, waiting, or with captured
// output), and trimming the own memory. Programs always start from an argument vector, never
// through a shell. Names and paths are compared and reported exactly as the system gives them.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/system/spawn.h"

namespace veq {

// Called once per process: id, full path (empty when unreadable), executable name, and a flag
// to clear to stop the walk.
using TEnumCallback = std::function<void(std::uint32_t processId, const std::string& fullPath,
                                         const std::string& exeName, bool& Continue)>;

struct TProcessResult {
  bool Success = false;
  std::string Output;
  int ExitCode = -1;
  // Killed at its time limit, or before it started the program at the deadline of its exec
  // (TToolOptions::ExecBy; Success is false then).
  bool TimedOut = false;
};

// How a tool runs (TProcessUtils::RunTool): its folder, its standard input, its user and its
// limits.
struct TToolOptions {
  // The folder it works in, as a path or held open (`WorkingDirFd` >= 0 wins); the caller's when
  // neither is given.
  std::string WorkingDir;
  int WorkingDirFd = -1;
  // Its standard input (the caller keeps the descriptor); /dev/null when -1.
  int InputFd = -1;
  std::optional<TRunAs> RunAs;
  // Killed (SIGKILL) this long after the fork; kInfinite: never once it started the program.
  int TimeoutMs = -1;
  // With a `RunAs` it forks for: killed when it has not started the program by then, whatever
  // its time limit; ExecDeadline() from the fork when unset (TSpawnWatch).
  std::optional<std::chrono::steady_clock::time_point> ExecBy;
  // Called in that child just before it starts the program.
  TBeforeExec BeforeExec = nullptr;
  // The bytes of its output that are kept; the rest is read and dropped, so the tool never
  // blocks on a full pipe.
  std::size_t MaxOutput = static_cast<std::size_t>(-1);
};

// One visible top-level window with its program.
struct TProcessInfo {
  std::string filePath;
  std::string className;
  std::string title;
};

// Starts a program with administrator rights (pkexec on a desktop; a recording fake in tests).
// Returns the started process's id, or -1 when it could not be started.
class IElevation {
 public:
  virtual ~IElevation() = default;
  virtual pid_t Start(const std::string& program, const std::vector<std::string>& args) = 0;
};

class TProcessUtils {
 public:
  static constexpr int kInfinite = -1;

  // Every process but the caller, in /proc order.
  static void EnumProcesses(const TEnumCallback& callback);
  static std::string GetPathFromPID(std::uint32_t processId);
  // Distinct full paths (or executable names) of the running processes, first-seen order.
  static std::vector<std::string> GetRunningProcesses(bool getFullPath);
  // The entries of `procsLongNames` whose file-name part equals `shortProc` exactly.
  static std::vector<std::string> GetRunningProcessesMatchShortProcName(
      const std::string& shortProc, const std::vector<std::string>& procsLongNames);
  // A search text holding "/" is a full path, anything else an executable name. `outFilePath`
  // receives the other form (the path for a name search, the name for a path search); a process
  // whose path cannot be read is never found.
  static bool processExists(const std::string& exeFileName);
  static bool processExists(const std::string& exeFileName, std::string& outFilePath);
  // Needs a window system; the desktop program supplies its own.
  static std::vector<TProcessInfo> GetVisibleProcesses();

  static bool TerminateProcessByID(std::uint32_t processId);
  // Ends every process (but the caller) with that full path or executable name.
  static void KillTask(const std::string& exeFileName);
  // Up to 2 x `secTimeout` passes of kill-and-wait-500-ms while the process runs; true when it
  // still runs at the end.
  static bool EnsureProcessStopped(const std::string& path, int secTimeout);

  // An executable file starts with `args` in `dir`; anything else (a document, folder or web
  // address) goes to the desktop's opener. Nothing is reported.
  static void Run(const std::string& path, const std::vector<std::string>& args,
                  const std::string& dir);
  static void RunNoWait(const std::string& path);
  // True when the elevated program started; with `waitFinish`, waits up to 5 s for it to end.
  static bool RunAsAdmin(const std::string& filename, const std::vector<std::string>& parameters,
                         bool visible, bool waitFinish);
  // Runs argv[0] with the rest as arguments in `workingDir` (the caller's when empty) and waits
  // without limit; as `runAs` when given (see SpawnProcess), with `inputFile` as its standard
  // input when given (opened by the caller, so the program needs no right to read it). Errors are
  // swallowed; an input file that cannot be opened runs nothing.
  static void ExecuteAndWait(const std::vector<std::string>& argv, const std::string& workingDir,
                             const std::optional<TRunAs>& runAs = std::nullopt,
                             const std::string& inputFile = {});
  // Runs the program with standard output and error captured. At `timeoutMs` (kInfinite: none)
  // the program is killed and the exit code is 99. A program that cannot start gives
  // {false, "", -1}.
  static TProcessResult ExecuteAndCapture(const std::vector<std::string>& argv,
                                          const std::string& workingDir, int timeoutMs,
                                          const std::optional<TRunAs>& runAs = std::nullopt);
  // The same with every option (ExecuteAndCapture is RunTool with its own folder, user and time
  // limit); TimedOut tells a kill at the limit from a tool that exited with 99.
  static TProcessResult RunTool(const std::vector<std::string>& argv, const TToolOptions& options);
  // Ends every program that ExecuteAndWait or ExecuteAndCapture is starting or waiting on
  // (SIGKILL), and
  // makes every later call return at once without starting one, until AllowToolRuns: a stop
  // must not wait on a tool that hangs. Both are safe from any thread.
  static void CancelToolRuns();
  static void AllowToolRuns();
  // True between CancelToolRuns and AllowToolRuns: a tool that did not start or did not finish
  // then was refused or ended by the stop, and work that runs tools should end too.
  static bool ToolRunsCancelled();
  // Opens the folder that holds the file.
  static void OpenExplorerAndSelectFile(const std::string& filePath);

  // Returns freed heap memory to the system.
  static void FlushMemory();
  // Lowest CPU and I/O priority for the own process, or back to normal.
  static void SetProcessEcoMode(bool enabled);

  // Replaces the elevation back end and returns the previous one; nullptr restores pkexec. For
  // tests.
  static std::shared_ptr<IElevation> SetElevation(std::shared_ptr<IElevation> elevation);
};

}  // namespace veq
