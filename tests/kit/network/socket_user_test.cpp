// Whose a connection is: the user the kernel's socket table gives the application's socket when
// the kit accepts it, whichever process is found holding the socket later, a set-user-id program
// too, and whether or not one is found.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/network/executable_path.h"
#include "kit/network/network_kit.h"
#include "kit/network/process_lookup.h"
#include "tests/kit/network/kit_fixture.h"

namespace veq::test {
namespace {

constexpr std::uint32_t kNobody = 65534;

class SocketUserTest : public KitTest {
 protected:
  std::string TunnelHead() const {
    return "CONNECT 127.0.0.1:" + std::to_string(origin_.Port()) + " HTTP/1.1\r\n\r\n";
  }
  KitEvent FirstConnectRequest() {
    EXPECT_TRUE(recorder_.WaitFor([](const std::vector<KitEvent>& events) {
      return EventRecorder::CountIn(events, "tcpConnectRequest") > 0;
    }));
    for (const KitEvent& event : recorder_.Events()) {
      if (event.Name == "tcpConnectRequest") return event;
    }
    return {};
  }
};

TEST_F(SocketUserTest, TheUserIsTheSocketTablesWhicheverProcessHoldsTheSocket) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> listedUser;  // nullopt: the table lists no such socket
  };
  // A client of this machine the table no longer lists is refused: made as the kit's user, its
  // connection would pass the firewall's rules on its own.
  const Case cases[] = {
      {"listed under another user than curl's", 4242},
      {"no longer listed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.Reset();
    kit::TNetworkKit::Instance().SetSocketTable(
        [&c](const kit::TSocketPair& ends) -> std::optional<kit::TSocketEntry> {
          std::optional<kit::TSocketEntry> entry = kit::TProcessLookup::SocketOf(ends);
          if (!entry || !c.listedUser) return std::nullopt;
          entry->userId = *c.listedUser;
          return entry;
        });
    StartKit();
    const std::size_t served = origin_.Requests().size();
    const CurlResult result =
        Curl({"-p", "http://127.0.0.1:" + std::to_string(origin_.Port()) + "/whose"});
    if (c.listedUser) {
      EXPECT_EQ(result.Status, 200);
      const KitEvent request = FirstConnectRequest();
      EXPECT_EQ(request.UserId, *c.listedUser);
      EXPECT_EQ(request.ProcessId, static_cast<std::uint32_t>(result.ProcessId));
    } else {
      EXPECT_NE(result.Status, 200);
      EXPECT_EQ(EventRecorder::CountIn(recorder_.Events(), "tcpConnectRequest"), 0u);
      EXPECT_EQ(origin_.Requests().size(), served);
    }
    StopKit();
  }
}

// The application hands its socket to a set-user-id program before the kit looks for its owner:
// the process found runs as root, the connection stays the user's.
TEST_F(SocketUserTest, ASocketHeldByASetUserIdProgramIsItsMakers) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the application runs as another user and the holder is a "
                    "set-user-id copy of sleep owned by root";
  }
  // The copy and its folder open to the other user.
  const std::string holder = dir_.Path() + "setuid-sleep";
  std::filesystem::copy_file("/bin/sleep", holder);
  ASSERT_EQ(::chmod(holder.c_str(), 04755), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0711), 0);
  int execed[2];
  ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
  std::atomic<pid_t> application = -1;
  // The lookup runs once the application has become the set-user-id program.
  kit::TNetworkKit::Instance().SetProcessLookup([&](const kit::TSocketPair&) {
    pollfd done{execed[0], POLLIN, 0};
    char byte;
    while (::poll(&done, 1, 30000) > 0 && ::read(execed[0], &byte, 1) > 0) {
    }
    return static_cast<std::uint32_t>(application.load());
  });
  StartKit();
  const std::string head = TunnelHead();
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_port = htons(ProxyPort());
  proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const pid_t child = ::fork();
  if (child == 0) {
    // System calls alone after the fork.
    ::close(execed[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // inherited by the program
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) != 0 ||
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
      ::_exit(3);
    }
    ::execl(holder.c_str(), "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(4);
  }
  ASSERT_GT(child, 0);
  application = child;
  ::close(execed[1]);
  const KitEvent request = FirstConnectRequest();
  EXPECT_EQ(kit::ProcessUser(static_cast<std::uint32_t>(child)), 0u)
      << "the holder's process is root's";
  EXPECT_EQ(request.ProcessId, static_cast<std::uint32_t>(child));
  EXPECT_EQ(request.Path, holder);
  EXPECT_EQ(request.UserId, kNobody);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(execed[0]);
}

}  // namespace
}  // namespace veq::test
