#pragma once
// Which process owns a client's TCP socket: the socket's inode and user found by its address pair
// (NETLINK_SOCK_DIAG, else /proc/net/tcp and tcp6), then the process that holds the inode from
// the kept owners (socket_owners.h). Each socket is asked about alone, so a lookup costs the same
// however many sockets the machine has. One lookup at a time: calls from several threads wait
// for each other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/network/executable_path.h"
#include "kit/network/ip_address.h"
#include "kit/network/process_table.h"
#include "kit/network/socket_owners.h"
#include "kit/network/tcp_table.h"

namespace veq::kit {

// A socket-diagnostics socket (NETLINK_SOCK_DIAG), asked about one TCP socket at a time; kept
// open from one question to the next, as opening and closing one costs more than the question.
class TDiagSocket {
 public:
  TDiagSocket() = default;
  ~TDiagSocket();
  TDiagSocket(const TDiagSocket&) = delete;
  TDiagSocket& operator=(const TDiagSocket&) = delete;

  // False when the kernel could not be asked; `entry` is empty when it knows no such socket.
  bool Ask(const TSocketPair& socket, std::optional<TSocketEntry>& entry);
  // The socket's entry; nullopt when it is unknown. The table of every socket is read only when
  // the kernel cannot be asked: its cost grows with the machine's sockets.
  std::optional<TSocketEntry> Entry(const TSocketPair& socket);

 private:
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

// Process identification as the kit uses it; tests put one that fails in its place.
using TProcessLookupFunction = std::function<std::uint32_t(const TSocketPair&)>;
// The kernel's entry of a client's socket as the kit takes it on accepting the connection; tests
// put their own users in its place.
using TSocketTableFunction = std::function<std::optional<TSocketEntry>(const TSocketPair&)>;

class TProcessLookup {
 public:
  // socket's index in the sockets asked about, and the process that holds it.
  using TFound = std::function<void(std::size_t index, std::uint32_t processId)>;

  // The process id that holds the socket; 0 when it cannot be found.
  std::uint32_t ProcessOf(const TSocketPair& socket);
  // The process ids that hold the sockets, in their order (0 where none was found).
  std::vector<std::uint32_t> ProcessesOf(const std::vector<TSocketPair>& sockets);
  // Calls `found` for each socket as soon as its owner is found; never for the others. False
  // when it stopped before it was done (see TSocketOwners::Find): the others may be asked again.
  bool FindProcesses(const std::vector<TSocketPair>& sockets, const TFound& found,
                     std::size_t reads = SIZE_MAX);
  // The same for sockets whose entries are known.
  bool FindHolders(const std::vector<TSocketOwners::TWanted>& wanted, const TFound& found,
                   std::size_t reads = SIZE_MAX);

  // The socket's entry; nullopt when it is unknown (the table is read only when the kernel
  // cannot be asked).
  static std::optional<TSocketEntry> SocketOf(const TSocketPair& socket);
  // Each source alone: NETLINK_SOCK_DIAG, and /proc/net/tcp or tcp6 (tcp_table.h).
  static std::optional<TSocketEntry> SocketFromNetlink(const TSocketPair& socket);
  static std::optional<TSocketEntry> SocketFromTable(const TSocketPair& socket) {
    return FindTcpSocket(socket);
  }
  // See executable_path.h.
  static std::string ExecutablePath(std::uint32_t processId) {
    return kit::ExecutablePath(processId);
  }

 private:
  std::mutex lock_;  // held for a whole lookup
  TDiagSocket kernel_;
  TProcTable table_;
  TSocketOwners owners_{table_};
};

}  // namespace veq::kit
