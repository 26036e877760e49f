#pragma once
// A listening TCP socket on 127.0.0.1 at a port the system picks, for the tests' servers.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace veq::test {

// The socket (close-on-exec) and its port; raises std::runtime_error naming `owner`.
inline int ListenOnLoopback(std::uint16_t& port, const std::string& owner, int backlog = 16) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(owner + ": cannot listen");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace veq::test
