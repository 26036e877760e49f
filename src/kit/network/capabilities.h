#pragma once
// The capabilities the kit works better with and that the process lacks: CAP_NET_ADMIN marks
// upstream connections and runs transparent mode, CAP_SYS_PTRACE finds the owners of other
// users' connections.

#include <string>
#include <vector>

namespace veq::kit {

// The names of the missing capabilities, from /proc/self/status; empty when all are there.
std::vector<std::string> MissingCapabilities();

// Whether the process has the capability (CAP_…) in its effective set.
bool HasCapability(int capability);

}  // namespace veq::kit
