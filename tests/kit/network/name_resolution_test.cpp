// Names through the explicit proxy, asked of a test name server: found, missing and unanswered
// names get their answers, and a name server that never answers holds up only the connections
// that wait for it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/network/network_kit.h"
#include "tests/kit/network/kit_fixture.h"
#include "tests/kit/network/test_name_server.h"

namespace veq::test {
namespace {

class NameResolutionTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The test name server answers, not the fixture's stand-in.
    kit::TNetworkKit::Instance().Resolver().SetSystemResolver({});
  }

  // The kit asking the test name server, with more configuration keys.
  void StartWithNameServer(const std::string& extraConfig) {
    StartKit(R"("resolverServers": [")" + server_.Address() + R"("], )" + extraConfig);
  }

  TestNameServer server_;
};

TEST_F(NameResolutionTest, EachNameGetsItsAnswer) {
  StartWithNameServer(R"("limits": {"resolveTimeoutMs": 300})");
  const std::string port = std::to_string(origin_.Port());
  struct Case {
    const char* name;
    std::string head;
    const char* statusLine;
  };
  const Case cases[] = {
      {"found", "GET http://www.found.test:" + port + "/f HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {"found, tunnel", "CONNECT www.found.test:" + port + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 Connection established"},
      {"no such name", "CONNECT www.missing.test:80 HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
      {"no answer in time", "CONNECT www.slow.test:80 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 504 Gateway Timeout"},
      {"no answer in time, absolute form", "GET http://www.slow.test/ HTTP/1.1\r\n\r\n",
       "HTTP/1.1 504 Gateway Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(ProxyPort());
    client.Send(c.head);
    const std::string head = client.ReadHead();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.statusLine);
  }
  ASSERT_EQ(origin_.Requests().size(), 1u);
  EXPECT_EQ(origin_.Requests()[0].Target, "/f");
}

TEST_F(NameResolutionTest, ANameServerThatNeverAnswersHoldsUpOnlyItsOwnConnections) {
  // One worker, and no time-out within the test: waiting on a worker would stall every client.
  StartWithNameServer(R"("workers": 1, "limits": {"resolveTimeoutMs": 3600000})");
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (const char* name : {"a.slow.test", "b.slow.test", "c.slow.test"}) {
    waiting.push_back(std::make_unique<RawClient>(ProxyPort()));
    waiting.back()->Send("CONNECT " + std::string(name) + ":80 HTTP/1.1\r\n\r\n");
  }
  ASSERT_TRUE(server_.WaitForQueries(3));

  RawClient other(ProxyPort());
  other.Send("GET http://127.0.0.1:" + std::to_string(origin_.Port()) +
             "/other HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(other.ReadAll().find(origin_.BodyFor("/other")), std::string::npos);
  for (const auto& client : waiting) EXPECT_TRUE(client->NothingToRead());
}

}  // namespace
}  // namespace veq::test
