#include "core/local_proxy/loopback_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "kit/network/process_table.h"
#include "kit/network/tcp_table.h"

namespace veq {

std::optional<TLoopbackPeer> LoopbackPeer(int fd) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t peerSize = sizeof peer;
  socklen_t localSize = sizeof local;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
    return std::nullopt;
  }
  const auto peerEnd = kit::ReadSocketAddress(peer);
  const auto localEnd = kit::ReadSocketAddress(local);
  if (!peerEnd || !localEnd) return std::nullopt;
  // The peer's socket has the ends the other way round.
  const auto entry = kit::FindTcpSocket(
      kit::TSocketPair{peerEnd->first, peerEnd->second, localEnd->first, localEnd->second});
  if (!entry) return std::nullopt;
  TLoopbackPeer found;
  found.Uid = entry->userId;
  found.Address = peerEnd->first.ToString();
  found.Port = peerEnd->second;
  const auto own = kit::TProcTable().Descriptors(static_cast<std::uint32_t>(::getpid()),
                                                 std::numeric_limits<std::size_t>::max());
  found.OwnProcess = own && std::any_of(own->begin(), own->end(), [&](const kit::TDescriptor& d) {
                       return d.second == entry->inode;
                     });
  return found;
}

}  // namespace veq
