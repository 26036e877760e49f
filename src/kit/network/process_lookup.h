#pragma once
// Which process owns a client's TCP socket: the socket found by its address pair
// (NETLINK_SOCK_DIAG, else /proc/net/tcp and tcp6), its inode mapped to a process by a cached
// scan of /proc/*/fd. Safe from many threads at once: one scan runs at a time, outside the lock,
// and answers every connection that asked while the one before it ran.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/network/executable_path.h"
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
  // See executable_path.h.
  static std::string ExecutablePath(std::uint32_t processId) {
    return kit::ExecutablePath(processId);
  }

 private:
  using TOwners = std::unordered_map<std::uint64_t, std::uint32_t>;  // socket inode -> process

  std::uint32_t OwnerOf(std::uint64_t inode);
  // Finds the owners of `wanted` (and of every other socket it reads on the way) into `found`;
  // true when the whole of /proc was read.
  bool Scan(const std::unordered_set<std::uint64_t>& wanted, TOwners& found);
  // Adds the sockets of one process to `found`; true when all of `wanted` are then known.
  bool ScanProcess(std::uint32_t processId, const std::unordered_set<std::uint64_t>& wanted,
                   TOwners& found);

  std::mutex lock_;
  std::condition_variable scanned_;
  TOwners owners_;
  std::unordered_set<std::uint64_t> wanted_;  // inodes waiting for the next scan
  bool scanning_ = false;
  std::uint64_t scansStarted_ = 0;
  std::uint64_t scansDone_ = 0;
  // The scanner's alone (one scan at a time), read and written outside the lock.
  std::deque<std::uint32_t> recent_;  // processes found last, tried before a full scan
  // Per process, the descriptor numbers that held its last connections.
  std::unordered_map<std::uint32_t, std::vector<std::string>> hotDescriptors_;
};

}  // namespace veq::kit
