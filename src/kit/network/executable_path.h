#pragma once
// The executable of a process, as both kit layers name the program behind a connection, its
// user, and its start, which tells a process from a later one that got the same id.

#include <cstdint>
#include <optional>
#include <string>

namespace veq::kit {

// /proc/<pid>/exe without " (deleted)"; empty for process 0 or when it cannot be read.
std::string ExecutablePath(std::uint32_t processId);

// The user and group a process runs as (the owner and group of /proc/<pid>, read together);
// nullopt when it is gone.
struct TProcessIds {
  std::uint32_t userId = 0;
  std::uint32_t groupId = 0;
};
std::optional<TProcessIds> ProcessIds(std::uint32_t processId);

// The user alone.
inline std::optional<std::uint32_t> ProcessUser(std::uint32_t processId) {
  const std::optional<TProcessIds> ids = ProcessIds(processId);
  return ids ? std::optional(ids->userId) : std::nullopt;
}

// The process's start in clock ticks after boot (/proc/<pid>/stat); nullopt when it is gone.
std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId);

}  // namespace veq::kit
