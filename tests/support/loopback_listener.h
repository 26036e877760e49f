#pragma once
// A listening TCP socket on 127.0.0.1 (or another IPv4 address) at a port the system picks, for
// the tests' servers, and a port where none listens.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace veq::test {

// A listening socket (close-on-exec) on the IPv4 `address` at a port the system picks, and its
// port; raises std::runtime_error naming `owner`.
inline int ListenOnAddress(const std::string& address, std::uint16_t& port,
                           const std::string& owner, int backlog = 16) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  socklen_t size = sizeof bound;
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(owner + ": cannot listen on " + address);
  }
  port = ntohs(bound.sin_port);
  return fd;
}

// The same on 127.0.0.1.
inline int ListenOnLoopback(std::uint16_t& port, const std::string& owner, int backlog = 16) {
  return ListenOnAddress("127.0.0.1", port, owner, backlog);
}

// A port of 127.0.0.1 that nothing listens on: a connection to it is refused.
inline std::uint16_t ClosedLoopbackPort() {
  std::uint16_t port = 0;
  ::close(ListenOnLoopback(port, "ClosedLoopbackPort"));
  return port;
}

}  // namespace veq::test
