#pragma once
// Starting child processes from an argument vector (posix_spawn, never a shell) and waiting
// for them with a deadline. Shared by the process, shell-open and session helpers.

#include <sys/types.h>

#include <string>
#include <vector>

namespace veq {

// Starts argv[0] (searched in PATH when it holds no "/") with stdin on /dev/null and, when
// `outputFd` >= 0, stdout and stderr on it. -1 when it could not start.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
                   int outputFd = -1);

// Waits up to `timeoutMs` (negative: without limit) for the child to end. Returns its exit code
// (128 + signal when a signal ended it), or -1 when it still runs at the deadline.
int WaitForExit(pid_t pid, int timeoutMs);

// Collects the child's exit on a background thread so it never lingers as a zombie.
void ReapInBackground(pid_t pid);

}  // namespace veq
