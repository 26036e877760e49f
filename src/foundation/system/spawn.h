#pragma once
// Starting child processes from an argument vector (posix_spawn, never a shell) and waiting
// for them with a deadline. Shared by the process, shell-open and session helpers.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veq {

// The user and groups a child runs as: a root service runs a tool on a user's files as that user
// (UserIdentity), so whatever the tool creates belongs to the user. `Umask`, when set, replaces
// the caller's file-creation mask in the child, so that what the tool creates gets the modes its
// place expects rather than the service's. `Groups` are the supplementary groups the child gets
// when it changes user; none when empty.
struct TRunAs {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::optional<mode_t> Umask;
  std::vector<gid_t> Groups;
};

// The group of a user who has no account: the kernel's overflow group ("nogroup").
inline constexpr gid_t kNoGroup = 65534;

// The identity a program of the user's own gets at login: their account's primary group and
// every group the account is a member of. A uid without an account gets kNoGroup and no other
// group. Looked up in the caller, never in a forked child.
TRunAs UserIdentity(uid_t uid);

// How long a child that changes user or umask may take from fork to exec. Once it runs as the
// user, that user may stop it (SIGSTOP) before it starts the program; it never gets further then.
inline constexpr std::chrono::seconds kExecDeadline{5};

// kExecDeadline, or the milliseconds of TESSALINE_EXEC_DEADLINE_MS where the process's
// environment sets them (read once): a test's installation of the service holds the children its
// user stops as long as the test needs, far beyond its own waits.
std::chrono::milliseconds ExecDeadline();

// Called in a child that changes user or umask, once it runs as that user, just before it enters
// its folder and starts the program; async-signal-safe calls only. Tests stop the child there
// (raise(SIGSTOP)), as its user could.
using TBeforeExec = void (*)();

// What the caller sees of a child before it starts the program, and what it does then.
struct TSpawnWatch {
  // A child that changes user or umask and has not started the program by then is killed, and
  // the spawn fails with errno ETIMEDOUT; ExecDeadline() from the fork when unset.
  std::optional<std::chrono::steady_clock::time_point> ExecBy;
  // Called with the child's pid as soon as there is one, before the wait for its exec: a stop
  // can end a child that never gets there. When the spawn then fails the child is gone.
  std::function<void(pid_t)> Forked;
  TBeforeExec BeforeExec = nullptr;
};

// Starts argv[0] (searched in PATH when it holds no "/") with stdin on `inputFd` (>= 0) or
// /dev/null and, when `outputFd` >= 0, stdout and stderr on it; no other descriptor of the
// caller reaches the child. With `runAs` other than the caller's own identity the child drops
// to it before it changes folder and starts the program; that needs root. -1 when the child
// could not start.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
                   int outputFd = -1, const std::optional<TRunAs>& runAs = std::nullopt,
                   int inputFd = -1, const TSpawnWatch& watch = {});
// The same in the folder that `workingDirFd` holds open: a folder checked through its descriptor
// is the one the program works in, whatever its path names by then.
pid_t SpawnProcessInFolder(const std::vector<std::string>& argv, int workingDirFd,
                           int outputFd = -1, const std::optional<TRunAs>& runAs = std::nullopt,
                           int inputFd = -1, const TSpawnWatch& watch = {});

// Waits up to `timeoutMs` (negative: without limit) for the child to end. Returns its exit code
// (128 + signal when a signal ended it), or -1 when it still runs at the deadline.
int WaitForExit(pid_t pid, int timeoutMs);

// Collects the child's exit on a background thread so it never lingers as a zombie.
void ReapInBackground(pid_t pid);

}  // namespace veq
