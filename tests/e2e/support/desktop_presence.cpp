#include "tests/e2e/support/desktop_presence.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace veq::test {

DesktopPresence::DesktopPresence() {
  instance_.Acquire();  // when a real desktop program of this user holds it, that one answers
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{instance_.Handle(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
      const int probe = ::accept4(instance_.Handle(), nullptr, nullptr, SOCK_CLOEXEC);
      if (probe >= 0) ::close(probe);
    }
  });
}

DesktopPresence::~DesktopPresence() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  for (const int fd : wake_) ::close(fd);
}

}  // namespace veq::test
