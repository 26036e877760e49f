#pragma once
// Starting child processes from an argument vector (posix_spawn, never a shell) and waiting
// for them with a deadline. Shared by the process, shell-open and session helpers.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace veq {

// The user and group a child runs as, without supplementary groups: a root service runs a tool
// on a user's files as that user, so whatever the tool creates belongs to the user. `Umask`,
// when set, replaces the caller's file-creation mask in the child, so that what the tool creates
// gets the modes its place expects rather than the service's.
struct TRunAs {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::optional<mode_t> Umask;
};

// Starts argv[0] (searched in PATH when it holds no "/") with stdin on `inputFd` (>= 0) or
// /dev/null and, when `outputFd` >= 0, stdout and stderr on it; no other descriptor of the
// caller reaches the child. With `runAs` other than the caller's own identity the child drops
// to it before it changes folder and starts the program; that needs root. -1 when the child
// could not start.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
                   int outputFd = -1, const std::optional<TRunAs>& runAs = std::nullopt,
                   int inputFd = -1);
// The same in the folder that `workingDirFd` holds open: a folder checked through its descriptor
// is the one the program works in, whatever its path names by then.
pid_t SpawnProcessInFolder(const std::vector<std::string>& argv, int workingDirFd,
                           int outputFd = -1, const std::optional<TRunAs>& runAs = std::nullopt,
                           int inputFd = -1);

// Waits up to `timeoutMs` (negative: without limit) for the child to end. Returns its exit code
// (128 + signal when a signal ended it), or -1 when it still runs at the deadline.
int WaitForExit(pid_t pid, int timeoutMs);

// Collects the child's exit on a background thread so it never lingers as a zombie.
void ReapInBackground(pid_t pid);

}  // namespace veq
