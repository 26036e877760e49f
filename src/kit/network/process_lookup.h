#pragma once
// Which process owns a client's TCP socket: the socket's inode and user found by its address pair
// (NETLINK_SOCK_DIAG, else /proc/net/tcp and tcp6), then the owner of the inode from a kept map
// of the sockets seen so far, refreshed on a miss by reading the descriptor tables of /proc/*/fd
// until one holds it: the last owners first, then the processes of the ids given last, then that
// user's processes newest first, and the others only when none of those does. A batch of sockets
// shares one such scan. One lookup at a time: calls from several threads wait for each other.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/network/executable_path.h"
#include "kit/network/tcp_table.h"

namespace veq::kit {

// Process identification as the kit uses it; tests put one that fails in its place.
using TProcessLookupFunction = std::function<std::uint32_t(const TSocketPair&)>;

class TProcessLookup {
 public:
  // The process id that holds the socket; 0 when it cannot be found.
  std::uint32_t ProcessOf(const TSocketPair& socket);
  // The process ids that hold the sockets, in their order, with at most one scan for them all.
  std::vector<std::uint32_t> ProcessesOf(const std::vector<TSocketPair>& sockets);

  // The socket's entry; nullopt when neither source knows it.
  static std::optional<TSocketEntry> SocketOf(const TSocketPair& socket);
  // Each source alone: NETLINK_SOCK_DIAG, and /proc/net/tcp or tcp6 (tcp_table.h).
  static std::optional<TSocketEntry> SocketFromNetlink(const TSocketPair& socket);
  static std::optional<TSocketEntry> SocketFromTable(const TSocketPair& socket) {
    return FindTcpSocket(socket);
  }
  // The entries of many sockets from one listing of the family's TCP sockets
  // (NETLINK_SOCK_DIAG); false when the listing failed.
  static bool SocketsFromDump(const std::vector<TSocketPair>& sockets,
                              std::vector<std::optional<TSocketEntry>>& entries);
  // See executable_path.h.
  static std::string ExecutablePath(std::uint32_t processId) {
    return kit::ExecutablePath(processId);
  }

 private:
  using TOwners = std::unordered_map<std::uint64_t, std::uint32_t>;  // socket inode -> process
  using TWanted = std::unordered_map<std::uint64_t, std::uint32_t>;  // socket inode -> user
  // A process that owned a connection lately, told from a later one with its id by its start.
  struct TRecentOwner {
    std::uint32_t processId = 0;
    std::uint64_t startTime = 0;
  };

  // Finds the owners of `wanted` (and of every other socket it reads on the way) into `found`.
  void Scan(const TWanted& wanted, TOwners& found);
  // Adds the sockets of one process to `found`; true when all of `wanted` are then known.
  bool ScanProcess(std::uint32_t processId, const TWanted& wanted, TOwners& found);
  void Remember(std::uint32_t processId);

  std::mutex lock_;                  // held for a whole lookup
  TOwners owners_;                   // sockets seen on the way, not yet asked about
  std::deque<TRecentOwner> recent_;  // the most recent first
  // Per process, the descriptor numbers that held its last connections.
  std::unordered_map<std::uint32_t, std::vector<std::string>> hotDescriptors_;
};

}  // namespace veq::kit
