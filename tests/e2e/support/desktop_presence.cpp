/*
 * Holds the single-instance name under the test's system root and answers connections to it from a
 * thread until destruction. The constructor acquires the name before the thread starts polling it,
 * and the destructor ends the thread through a pipe before the members go.
 */
#include "tests/e2e/support/desktop_presence.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/files/system_root.h"

namespace veq::test {

DesktopPresence::DesktopPresence() {
  const std::string folder = SystemPath("/run/user/") + std::to_string(getuid());
  // Without a system root the path would be the user's real runtime folder, so this check comes
  // before anything is created.
  if (SystemRoot().empty()) throw std::runtime_error("no system root: the name would be real");
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0700);
  program_ = std::make_unique<ScopedEnv>("TESSALINE_GUI_PROGRAM",
                                         std::filesystem::canonical("/proc/self/exe").c_str());
  if (instance_.Acquire(folder + "/" + std::string(kSingleInstanceName)) !=
      TAcquireResult::Acquired) {
    throw std::runtime_error("cannot hold the name in " + folder);
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{instance_.Handle(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // The poll has no timeout: a byte on the wake pipe ends it, and is looked at before a
      // waiting probe.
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
