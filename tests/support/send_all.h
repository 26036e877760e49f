#pragma once
// Writes a whole buffer to a socket for the tests' raw clients, without SIGPIPE when the peer is
// gone.

#include <sys/socket.h>

#include <cstddef>
#include <string>

namespace veq::test {

// False when the peer is gone.
inline bool SendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace veq::test
