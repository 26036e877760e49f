#include "service/systemd_notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

TEST(SystemdNotifyTest, ReadyGoesToThePathOrAbstractName) {
  test::TempDir dir;
  const std::string abstractName = "@veq-notify-test-" + std::to_string(getpid());
  for (const std::string& name : {dir.Path() + "notify", abstractName}) {
    SCOPED_TRACE(name);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name.front() == '@') address.sun_path[0] = '\0';
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
    test::ScopedEnv env("NOTIFY_SOCKET", name.c_str());
    NotifyServiceManager("READY=1");
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char buffer[64] = {};
    EXPECT_EQ(recv(fd, buffer, sizeof(buffer), 0), 7);
    EXPECT_STREQ(buffer, "READY=1");
    close(fd);
  }
}

TEST(SystemdNotifyTest, NothingWithoutTheVariable) {
  test::ScopedEnv env("NOTIFY_SOCKET", nullptr);
  NotifyServiceManager("READY=1");  // returns quietly
}

}  // namespace
}  // namespace veq
