#pragma once
// A process's resident memory as /proc/<pid>/status gives it, and its peak made to start again
// from the current size (through /proc/<pid>/clear_refs), for tests and benches that bound what
// a load costs.

#include <cstdint>
#include <fstream>
#include <string>

namespace veq::test {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline std::int64_t StatusKiB(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// Makes the peak resident size start again from the current one.
inline bool ResetPeak(int pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

}  // namespace veq::test
