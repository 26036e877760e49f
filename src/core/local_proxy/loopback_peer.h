#pragma once
// Whose socket is at the other end of a loopback TCP connection, from the kernel's socket
// tables (/proc/net/tcp and tcp6, which list each socket's owner). The interception layer runs
// in the service's own process, so its connections to the local server are the service user's;
// a local program that connects straight to the server's ports shows its own user.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace veq {

// The owner of the socket at the other end of the connected TCP socket `fd`; nullopt when the
// tables do not list it.
std::optional<uid_t> LoopbackPeerUid(int fd);

// The owner of the socket whose local and remote addresses are those given, in the tables'
// own spelling ("0100007F:1F90"), looked up in `table` (the text of /proc/net/tcp or tcp6).
std::optional<uid_t> SocketOwnerInTable(std::string_view table, std::string_view local,
                                        std::string_view remote);

}  // namespace veq
