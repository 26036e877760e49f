#pragma once
// Who is at the other end of a loopback TCP connection to the local server. The interception
// layer runs in the service's own process and makes its sockets as the user of the program it
// relays for, so a socket's owner does not tell its connections apart: their two ends do, which
// the layer knows of each socket it holds. Any other peer is a local program connecting
// directly, whose user the kernel's socket tables (/proc/net/tcp and tcp6) name.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veq {

// The two ends of a connected socket, addresses as "127.0.0.1" or "::1".
struct TLoopbackEnds {
  std::string PeerAddress;
  std::uint16_t PeerPort = 0;
  std::string LocalAddress;
  std::uint16_t LocalPort = 0;
};

// The ends of the connected TCP socket `fd`; nullopt when it is not connected.
std::optional<TLoopbackEnds> LoopbackEnds(int fd);

// The owner of the socket at the other end, as the kernel's tables list it; nullopt when they
// do not.
std::optional<uid_t> LoopbackPeerUser(const TLoopbackEnds& ends);

}  // namespace veq
