// The explicit proxy under clients that hold connections without using them: idle connections
// close at their limits, one program holds only its share, and the open-file limit is the hard
// one.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/network/kit_fixture.h"

namespace veq::test {
namespace {

class ConnectionLimitsTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
  }
  void TearDown() override {
    KitTest::TearDown();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

  rlimit saved_{};
};

// Each kind of idle connection closes at its own limits: with those short and the others long,
// the case's connection closes while a witness of another kind, idle since before it, is still
// served afterwards.
TEST_F(ConnectionLimitsTest, IdleConnectionsCloseAtTheirLimits) {
  const std::string authority = "127.0.0.1:" + std::to_string(origin_.Port());
  const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\n\r\n";
  const std::string get = "GET /t HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  const std::string kept =
      "GET http://" + authority + "/kept HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<const char*> shortLimits;
    std::string head;
    std::string answered;  // what the client reads before it goes quiet
    bool witnessIsTunnel;  // an unused tunnel, else a kept connection
  };
  const Case cases[] = {
      {"a tunnel that never carried a byte",
       {"unusedTunnelTimeoutMs"},
       connect,
       "200 Connection established",
       false},
      // A tunnel is watched at the unused limit until that passes, so that one is short too.
      {"a tunnel after its request",
       {"tunnelIdleTimeoutMs", "unusedTunnelTimeoutMs"},
       connect + get,
       "200 Connection established",
       false},
      {"a kept connection after its answer", {"keptIdleTimeoutMs"}, kept, "200 OK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string limits = R"("limits": {"keptIdleTimeoutMs": 600000, "tunnelIdleTimeoutMs": 600000,
                                        "unusedTunnelTimeoutMs": 600000})";
    for (const char* limit : c.shortLimits) {
      limits.replace(limits.find("600000", limits.find(limit)), 6, "300");
    }
    StartKit(limits);
    RawClient witness(ProxyPort());
    witness.Send(c.witnessIsTunnel ? connect : kept);
    ASSERT_NE(witness.ReadHead().find(c.witnessIsTunnel ? "200 Connection established" : "200 OK"),
              std::string::npos);

    RawClient client(ProxyPort());
    client.Send(c.head);
    EXPECT_NE(client.ReadHead().find(c.answered), std::string::npos);
    EXPECT_TRUE(client.WaitForClose());

    witness.Send(c.witnessIsTunnel ? get : kept);
    EXPECT_NE(witness.ReadHead().find("200 OK"), std::string::npos)
        << "the other kind's limit still holds";
    StopKit();
  }
}

// A program that opens thousands of tunnels and leaves them idle, all from the loopback address
// every local program comes from: it keeps to its share, and another program is served.
TEST_F(ConnectionLimitsTest, OneProgramsIdleTunnelsLeaveOtherProgramsServed) {
  constexpr int kTunnels = 5000;
  // The kit's side takes two descriptors a tunnel and the origin one: the limit is raised to
  // the hard one, as the kit does, and the holder is a child with its own table.
  rlimit raised = saved_;
  raised.rlim_cur = saved_.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_GE(raised.rlim_cur, rlim_t{4 * kTunnels}) << "too few descriptors for the test";
  StartKit();
  const std::string connect =
      "CONNECT 127.0.0.1:" + std::to_string(origin_.Port()) + " HTTP/1.1\r\n\r\n";
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_port = htons(ProxyPort());
  proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // System calls alone after the fork: the holder opens its tunnels and keeps them.
    ::close(ready[0]);
    ::close(hold[1]);
    for (int i = 0; i < kTunnels; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof(proxy)) == 0) {
        (void)!::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
      }
    }
    (void)!::write(ready[1], "r", 1);
    char byte;
    (void)!::read(hold[0], &byte, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  ASSERT_GT(holder, 0);
  char byte;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // curl, another program, gets its answers while the holder keeps its tunnels.
  for (int i = 0; i < 3; ++i) {
    const CurlResult result = Curl({"http://127.0.0.1:" + std::to_string(origin_.Port()) + "/x"});
    EXPECT_EQ(result.Status, 200);
  }
  ::close(hold[1]);
  ::waitpid(holder, nullptr, 0);
}

TEST_F(ConnectionLimitsTest, TheOpenFileLimitIsRaisedToTheHardLimit) {
  rlimit lowered = saved_;
  lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_max / 2, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  StartKit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, saved_.rlim_max);
}

}  // namespace
}  // namespace veq::test
