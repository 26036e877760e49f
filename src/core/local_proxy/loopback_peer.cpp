#include "core/local_proxy/loopback_peer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace veq {
namespace {

// The kernel prints each 32-bit word of the address as it lies in memory, then the port.
std::string TableAddress(const sockaddr_storage& address) {
  char text[48];
  std::string spelled;
  const auto words = [&](const void* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t word = 0;
      std::memcpy(&word, static_cast<const char*>(bytes) + 4 * i, 4);
      std::snprintf(text, sizeof text, "%08X", word);
      spelled += text;
    }
  };
  std::uint16_t port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    words(&v4.sin_addr, 1);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    words(&v6.sin6_addr, 4);
    port = ntohs(v6.sin6_port);
  } else {
    return {};
  }
  std::snprintf(text, sizeof text, ":%04X", port);
  return spelled + text;
}

// The owner of the socket whose local and remote addresses are those given, in the tables'
// own spelling ("0100007F:1F90"), looked up in `table` (the text of /proc/net/tcp or tcp6).
std::optional<uid_t> SocketOwnerInTable(std::string_view table, std::string_view local,
                                        std::string_view remote) {
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (from != local || to != remote) continue;
    uid_t owner = 0;
    const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
    if (error != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
    return owner;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> LoopbackPeerUid(int fd) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t peerSize = sizeof peer;
  socklen_t localSize = sizeof local;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
    return std::nullopt;
  }
  std::ifstream in(peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
  std::stringstream table;
  table << in.rdbuf();
  // The peer's socket has the addresses the other way round.
  return SocketOwnerInTable(table.str(), TableAddress(peer), TableAddress(local));
}

}  // namespace veq
