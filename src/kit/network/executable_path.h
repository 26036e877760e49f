#pragma once
// The executable of a process, as both kit layers name the program behind a connection.

#include <cstdint>
#include <string>

namespace veq::kit {

// /proc/<pid>/exe without " (deleted)"; empty for process 0 or when it cannot be read.
std::string ExecutablePath(std::uint32_t processId);

}  // namespace veq::kit
