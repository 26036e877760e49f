#pragma once
// Whose socket is at the other end of a loopback TCP connection, from the kernel's socket
// tables (/proc/net/tcp and tcp6, which list each socket's owner). The interception layer runs
// in the service's own process, so its connections to the local server are the service user's;
// a local program that connects straight to the server's ports shows its own user.

#include <sys/types.h>

#include <optional>

namespace veq {

// The owner of the socket at the other end of the connected TCP socket `fd`; nullopt when the
// tables do not list it.
std::optional<uid_t> LoopbackPeerUid(int fd);

}  // namespace veq
