// The systemd watchdog as the kit keeps it: armed when the kit starts, pinged from its accepting
// loop while it runs, disarmed when it stops; untouched where no watchdog watches this process.

#include "kit/network/service_watchdog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/kit/network/kit_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

// A notify socket of the test's own, in its folder, in place of systemd's.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
    }
    timeval guard{60, 0};  // a fault's guard, not a timing
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
  }
  ~NotifySocket() { ::close(fd_); }

  // The next message; empty when none came.
  std::string Next() const {
    char buffer[256];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Whether a message waits now.
  bool Waiting() const {
    char byte;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(ServiceWatchdogTest, OnlyAWatchdogOfThisProcessIsPinged) {
  TempDir dir;
  const NotifySocket notify(dir.Path() + "notify");
  const std::string self = std::to_string(::getpid());
  const struct {
    const char* what;
    const char* usec;
    std::optional<std::string> pid;
    bool watched;
  } cases[] = {
      {"no watchdog", nullptr, std::nullopt, false},
      {"a time of zero", "0", std::nullopt, false},
      {"not a number", "30s", std::nullopt, false},
      {"another process's", "30000000", std::string("1"), false},
      {"this process's", "30000000", self, true},
      {"any process's (no pid)", "30000000", std::nullopt, true},
  };
  const ScopedEnv socket("NOTIFY_SOCKET", (dir.Path() + "notify").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv usec("WATCHDOG_USEC", c.usec);
    const ScopedEnv pid("WATCHDOG_PID", c.pid ? c.pid->c_str() : nullptr);
    const kit::TServiceWatchdog watchdog;
    EXPECT_EQ(watchdog.Interval().count(), c.watched ? 15000000 : 0);
    watchdog.Ping();
    EXPECT_EQ(notify.Waiting(), c.watched);
    if (c.watched) {
      EXPECT_EQ(notify.Next(), "WATCHDOG=1");
    }
  }
}

class KitWatchdogTest : public KitTest {};

TEST_F(KitWatchdogTest, TheRunningKitPingsAndItsStopDisarms) {
  const NotifySocket notify(dir_.Path() + "notify");
  const ScopedEnv socket("NOTIFY_SOCKET", (dir_.Path() + "notify").c_str());
  const ScopedEnv usec("WATCHDOG_USEC", "200000");
  StartKit();
  EXPECT_EQ(notify.Next(), "WATCHDOG_USEC=200000\nWATCHDOG=1");
  EXPECT_EQ(notify.Next(), "WATCHDOG=1");
  StopKit();
  std::string message = notify.Next();
  while (message == "WATCHDOG=1") message = notify.Next();
  EXPECT_EQ(message, "WATCHDOG_USEC=0");
}

}  // namespace
}  // namespace veq::test
