#pragma once
// Whose socket is at the other end of a loopback TCP connection, from the kernel's socket
// tables (/proc/net/tcp and tcp6, which list each socket's owner). The interception layer runs
// in the service's own process, so its connections to the local server are the service user's
// and held by this process; a local program that connects straight to the server's ports shows
// its own user, and is held by another process.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veq {

struct TLoopbackPeer {
  uid_t Uid = 0;            // the socket's owner
  bool OwnProcess = false;  // the socket is one of this process's own
  std::string Address;      // its address ("127.0.0.1", "::1") and port
  std::uint16_t Port = 0;
};

// The socket at the other end of the connected TCP socket `fd`; nullopt when the tables do not
// list it.
std::optional<TLoopbackPeer> LoopbackPeer(int fd);

}  // namespace veq
