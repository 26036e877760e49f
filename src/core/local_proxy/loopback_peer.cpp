#include "core/local_proxy/loopback_peer.h"

#include <sys/socket.h>

#include "kit/network/ip_address.h"
#include "kit/network/tcp_table.h"

namespace veq {

std::optional<TLoopbackEnds> LoopbackEnds(int fd) {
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
  return TLoopbackEnds{peerEnd->first.ToString(), peerEnd->second, localEnd->first.ToString(),
                       localEnd->second};
}

std::optional<uid_t> LoopbackPeerUser(const TLoopbackEnds& ends) {
  const auto peer = kit::TIpAddress::Parse(ends.PeerAddress);
  const auto local = kit::TIpAddress::Parse(ends.LocalAddress);
  if (!peer || !local) return std::nullopt;
  // The peer's socket has the ends the other way round.
  const auto entry =
      kit::FindTcpSocket(kit::TSocketPair{*peer, ends.PeerPort, *local, ends.LocalPort});
  if (!entry) return std::nullopt;
  return static_cast<uid_t>(entry->userId);
}

}  // namespace veq
