#pragma once
// Single-instance names for tests: a user id whose names are the test's alone, and something
// that holds a name without listening on it, so that nobody answers there (a stranger sitting on
// a program's name).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace veq::test {

// No account has it; the process id keeps concurrent tests apart.
inline uid_t UnusedUid() {
  return static_cast<uid_t>(3'000'000'000u + static_cast<unsigned>(getpid()));
}

// The address of the abstract `name`, and its length.
inline socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

class NameSquatter {
 public:
  explicit NameSquatter(const std::string& name) {
    sockaddr_un address;
    const socklen_t size = AbstractAddress(name, address);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
      close(fd_);
      throw std::runtime_error("the name " + name + " is taken");
    }
  }
  ~NameSquatter() { close(fd_); }
  NameSquatter(const NameSquatter&) = delete;
  NameSquatter& operator=(const NameSquatter&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace veq::test
