// The explicit proxy under clients that hold connections without using them: idle connections
// close at their limits, one client address holds only its share, and the open-file limit is
// the hard one.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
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

  // A request the kit answers itself (the upstream is not allowed): proof that it accepted and
  // served the client. Empty when the connection closed unanswered.
  static std::string AnswerTo(RawClient& client) {
    client.Send("CONNECT 10.0.0.1:80 HTTP/1.1\r\n\r\n");
    const std::string answer = client.ReadAll();
    return answer.substr(0, answer.find("\r\n"));
  }

  // The kit's answer to a new client, once a slot that the kit frees as it notices a closed
  // connection has come back.
  std::string AnswerOnceFree() const {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      RawClient client(ProxyPort());
      const std::string answer = AnswerTo(client);
      if (!answer.empty()) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  rlimit saved_{};
};

TEST_F(ConnectionLimitsTest, IdleConnectionsCloseAtTheirLimits) {
  StartKit(R"("limits": {"keptIdleTimeoutMs": 300, "tunnelIdleTimeoutMs": 300})");
  const std::string authority = "127.0.0.1:" + std::to_string(origin_.Port());
  struct Case {
    const char* name;
    std::string head;
    std::string answered;  // what the client reads before it goes quiet
  };
  const Case cases[] = {
      {"a tunnel", "CONNECT " + authority + " HTTP/1.1\r\n\r\n", "200 Connection established"},
      {"a kept connection after its answer",
       "GET http://" + authority + "/kept HTTP/1.1\r\nHost: " + authority + "\r\n\r\n", "200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(ProxyPort());
    client.Send(c.head);
    EXPECT_NE(client.ReadHead().find(c.answered), std::string::npos);
    EXPECT_TRUE(client.WaitForClose());
  }
}

TEST_F(ConnectionLimitsTest, OneClientAddressHoldsOnlyItsShare) {
  StartKit(R"("limits": {"connectionsPerClient": 2, "headTimeoutMs": 3600000})");
  {
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 2; ++i) silent.push_back(std::make_unique<RawClient>(ProxyPort()));
    RawClient third(ProxyPort());
    EXPECT_TRUE(third.WaitForClose()) << "past the share: closed at once";
    // Another client is served meanwhile.
    RawClient other(ProxyPort(), "127.0.0.2");
    EXPECT_EQ(AnswerTo(other), "HTTP/1.1 502 Bad Gateway");
  }
  // The closed connections give their slots back.
  EXPECT_EQ(AnswerOnceFree(), "HTTP/1.1 502 Bad Gateway");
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
