#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace veq {
namespace {

socklen_t AbstractAddress(std::string_view name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  name = name.substr(0, sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // leading NUL: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

bool TSingleInstance::Acquire(std::string_view name) {
  if (Held()) return true;
  sockaddr_un address;
  const socklen_t size = AbstractAddress(name, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return false;
  }
  FSocket = fd;
  return true;
}

void TSingleInstance::Release() {
  if (FSocket >= 0) close(FSocket);
  FSocket = -1;
}

bool TSingleInstance::IsActive(std::string_view name) {
  sockaddr_un address;
  const socklen_t size = AbstractAddress(name, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
  // A full backlog (probes nobody accepts) still means someone listens.
  const bool active = connected || errno == EAGAIN;
  close(fd);
  return active;
}

}  // namespace veq
