#pragma once
// Which process owns a client's TCP socket: the socket found by its address pair
// (NETLINK_SOCK_DIAG, else /proc/net/tcp and tcp6), its inode mapped to a process by a cached
// scan of /proc/*/fd. Safe from many threads at once.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/network/ip_address.h"

namespace veq::kit {

// Both ends of a TCP connection as its owner sees them.
struct TSocketPair {
  TIpAddress localAddress;
  std::uint16_t localPort = 0;
  TIpAddress remoteAddress;
  std::uint16_t remotePort = 0;
};

// Process identification as the kit uses it; tests put one that fails in its place.
using TProcessLookupFunction = std::function<std::uint32_t(const TSocketPair&)>;

class TProcessLookup {
 public:
  // The process id that holds the socket; 0 when it cannot be found.
  std::uint32_t ProcessOf(const TSocketPair& socket);

  // The socket's inode; nullopt when neither source knows it.
  static std::optional<std::uint64_t> SocketInode(const TSocketPair& socket);
  // Each source alone: NETLINK_SOCK_DIAG, and /proc/net/tcp or tcp6.
  static std::optional<std::uint64_t> SocketInodeFromNetlink(const TSocketPair& socket);
  static std::optional<std::uint64_t> SocketInodeFromTable(const TSocketPair& socket);
  // /proc/<pid>/exe without " (deleted)"; empty when it cannot be read.
  static std::string ExecutablePath(std::uint32_t processId);

 private:
  std::uint32_t OwnerOf(std::uint64_t inode);
  // Adds the sockets of one process to the cache; true when `inode` was among them.
  bool ScanProcess(std::uint32_t processId, std::uint64_t inode);

  std::mutex lock_;
  std::unordered_map<std::uint64_t, std::uint32_t> owners_;  // socket inode -> process
  std::deque<std::uint32_t> recent_;  // processes found last, tried before a full scan
  // Per process, the descriptor numbers that held its last connections.
  std::unordered_map<std::uint32_t, std::vector<std::string>> hotDescriptors_;
};

}  // namespace veq::kit
