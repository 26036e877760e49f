// The explicit proxy under clients that hold connections without using them: idle connections
// close at their limits, one user holds only its share, a burst leaves the program's own
// descriptors free, and the open-file limit is the hard one.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/network/network_kit.h"
#include "kit/network/process_lookup.h"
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

  static bool FromOtherUser(const kit::TSocketPair& ends) {
    return ends.localAddress == *kit::TIpAddress::Parse("127.0.0.2");
  }
  // Sockets from 127.0.0.2 are the user's, as the kernel's table would say.
  static void UseAnotherUserFrom127002(std::uint32_t user) {
    kit::TNetworkKit::Instance().SetSocketTable(
        [user](const kit::TSocketPair& ends) -> std::optional<kit::TSocketEntry> {
          std::optional<kit::TSocketEntry> entry = kit::TProcessLookup::SocketOf(ends);
          if (entry && FromOtherUser(ends)) entry->userId = user;
          return entry;
        });
  }

  // A child that opens connections from 127.0.0.2 to the proxy, sends each the bytes, and keeps
  // them until it is destroyed.
  class HeldConnections {
   public:
    HeldConnections(std::uint16_t port, int count, const std::string& bytes) {
      int ready[2];
      int hold[2];
      if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
      sockaddr_in proxy{};
      proxy.sin_family = AF_INET;
      proxy.sin_port = htons(port);
      proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      source.sin_addr.s_addr = htonl(0x7f000002);
      child_ = ::fork();
      if (child_ == 0) {
        // System calls alone after the fork.
        ::close(ready[0]);
        ::close(hold[1]);
        for (int i = 0; i < count; ++i) {
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          if (fd < 0) break;
          if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) == 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof(proxy)) == 0 &&
              !bytes.empty()) {
            (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          }
        }
        (void)!::write(ready[1], "r", 1);
        char byte;
        (void)!::read(hold[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
      }
      ::close(ready[1]);
      ::close(hold[0]);
      char byte;
      ready_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1;
      ::close(ready[0]);
      hold_ = hold[1];
    }
    ~HeldConnections() {
      if (hold_ >= 0) ::close(hold_);
      if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;
    // Every connection was made.
    bool Ready() const { return ready_; }

   private:
    pid_t child_ = -1;
    int hold_ = -1;
    bool ready_ = false;
  };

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

// Another user's program opens hundreds of tunnels from 127.0.0.2 and keeps them busy; the kit
// finds no owner for half of them and a root process (as a set-user-id program would be) behind
// the others. All count against that user's share, and this user's requests are answered.
TEST_F(ConnectionLimitsTest, TunnelsOfNoFoundOrAnotherUsersHolderKeepToTheirUsersShare) {
  constexpr int kTunnels = 300;
  constexpr std::uint32_t kOther = 4242;
  constexpr std::size_t kPerUser = 100;
  UseAnotherUserFrom127002(kOther);
  auto lookup = std::make_shared<kit::TProcessLookup>();
  kit::TNetworkKit::Instance().SetProcessLookup([lookup](const kit::TSocketPair& ends) {
    if (!FromOtherUser(ends)) return lookup->ProcessOf(ends);
    return ends.localPort % 2 == 0 ? 0u : 1u;
  });
  StartKit(R"("limits": {"connectionsPerUser": 100, "connectionsPerProgram": 50,
                         "maxConnections": 1000})");
  const std::string connect =
      "CONNECT 127.0.0.1:" + std::to_string(origin_.Port()) + " HTTP/1.1\r\n\r\n";
  const HeldConnections held(ProxyPort(), kTunnels, connect);
  ASSERT_TRUE(held.Ready());
  for (int i = 0; i < 3; ++i) {
    const CurlResult result = Curl({"http://127.0.0.1:" + std::to_string(origin_.Port()) + "/x"});
    EXPECT_EQ(result.Status, 200);
  }
  std::vector<NF_TCP_ENDPOINT> endpoints(nf_getTcpEndpoints(nullptr, 0) + 64);
  endpoints.resize(std::min<std::size_t>(
      endpoints.size(),
      nf_getTcpEndpoints(endpoints.data(), static_cast<std::uint32_t>(endpoints.size()))));
  const auto others = std::count_if(endpoints.begin(), endpoints.end(), [](const auto& endpoint) {
    const std::uint32_t user = endpoint.info.userId;  // a copy: the record is packed
    return user == kOther;
  });
  EXPECT_GT(others, 0);
  EXPECT_LE(static_cast<std::size_t>(others), kPerUser);
}

// Another user's burst of connections past the bound, faster than the kit starts them: the kit
// holds no more than it may, another user's connection is answered and the descriptors kept for
// the rest of the program stay free. Run in a child
// of its own, whose hard open-file limit is lowered for good.
TEST_F(ConnectionLimitsTest, ABurstPastTheBoundLeavesTheReservedDescriptorsFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto burst = [this] {
    constexpr rlim_t kLimit = 1024;  // the kit's bound: 1024 / 2 - 128 = 384 connections
    const rlimit low{kLimit, kLimit};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::_Exit(2);
    UseAnotherUserFrom127002(4242);
    StartKit();
    int failed = 0;
    {
      const HeldConnections held(ProxyPort(), 900, {});
      if (!held.Ready()) std::_Exit(3);
      // This user's connection, made after the burst, is answered once the kit took it in.
      {
        RawClient client(ProxyPort());
        client.Send("CONNECT 127.0.0.1:" + std::to_string(origin_.Port()) + " HTTP/1.1\r\n\r\n");
        if (client.ReadHead().find(" 200 ") == std::string::npos) {
          std::fprintf(stderr, "the connection after the burst was not answered\n");
          std::_Exit(4);
        }
      }
      // The program still opens its files: 200 of the 256 descriptors kept for them.
      std::vector<int> files;
      for (int i = 0; i < 200; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      failed = static_cast<int>(std::count(files.begin(), files.end(), -1));
      for (const int fd : files) ::close(fd);
    }
    StopKit();
    if (failed != 0) std::fprintf(stderr, "%d files could not be opened\n", failed);
    std::_Exit(failed == 0 ? 0 : 1);
  };
  EXPECT_EXIT(burst(), ::testing::ExitedWithCode(0), "");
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
