// The explicit proxy end to end: curl through the kit to a loopback origin, with the events the
// program sees, and the answers to bad input.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/network/network_kit.h"
#include "tests/kit/network/kit_fixture.h"
#include "tests/kit/protocol/scripted_origin.h"
#include "tests/support/loopback_accept_loop.h"
#include "tests/support/websocket_through_proxy.h"

namespace veq::test {
namespace {

bool HasClosed(const std::vector<KitEvent>& events) {
  for (const KitEvent& event : events) {
    if (event.Name == "tcpClosed") return true;
  }
  return false;
}

class ProxyTest : public KitTest {};

TEST_F(ProxyTest, CurlReachesTheOriginByConnectAndByAbsoluteFormWithEventsInOrder) {
  StartKit();
  const std::string origin = "http://127.0.0.1:" + std::to_string(origin_.Port());
  const std::string curlPath = std::filesystem::canonical("/usr/bin/curl").string();
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {{"CONNECT", {"-p"}}, {"absolute form", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.Reset();
    std::vector<std::string> arguments = c.extra;
    arguments.push_back(origin + "/page");
    const CurlResult result = Curl(arguments);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(result.Body, origin_.BodyFor("/page"));
    ASSERT_TRUE(recorder_.WaitFor(HasClosed));
    const std::vector<KitEvent> events = recorder_.Events();
    ASSERT_GE(events.size(), 4u);
    const KitEvent& request = events.front();
    EXPECT_EQ(request.Name, "tcpConnectRequest");
    EXPECT_EQ(request.ProcessId, static_cast<std::uint32_t>(result.ProcessId));
    EXPECT_EQ(request.Path, curlPath);
    EXPECT_EQ(request.Remote, "127.0.0.1:" + std::to_string(origin_.Port()));
    EXPECT_EQ(request.Flag, static_cast<std::uint32_t>(NF_FILTER_AND_REPORT));
    EXPECT_EQ(events[1].Name, "tcpConnected");
    EXPECT_EQ(events.back().Name, "tcpClosed");
    bool sent = false;
    bool received = false;
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
      EXPECT_TRUE(events[i].Name == "tcpSend" || events[i].Name == "tcpReceive") << events[i].Json;
      EXPECT_EQ(events[i].Id, request.Id);
      sent = sent || (events[i].Name == "tcpSend" && events[i].Bytes > 0);
      received = received || (events[i].Name == "tcpReceive" && events[i].Bytes > 0);
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received);
  }
}

TEST_F(ProxyTest, AbsoluteFormGoesOnInOriginFormWithoutProxyHeaders) {
  StartKit();
  const CurlResult result = Curl({"-U", "user:secret", "-H", "Proxy-Connection: keep-alive",
                                  "http://127.0.0.1:" + std::to_string(origin_.Port()) + "/a?b=c"});
  EXPECT_EQ(result.Status, 200);
  const std::vector<OriginRequest> requests = origin_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Target, "/a?b=c");
  EXPECT_FALSE(requests[0].Has("Proxy-Authorization"));
  EXPECT_FALSE(requests[0].Has("Proxy-Connection"));
  EXPECT_FALSE(requests[0].Has("Connection"));
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(origin_.Port()));
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(ProxyTest, AKeptConnectionCarriesRequestsToOneOriginWithTheirBodies) {
  StartKit();
  const std::string authority = "127.0.0.1:" + std::to_string(origin_.Port());
  RawClient client(ProxyPort());
  // One write: the proxy must find each head after the body before it, which looks like one.
  const std::string body = "GET http://x/ HTTP/1.1\r\n";
  client.Send("POST http://" + authority + "/p HTTP/1.1\r\nHost: " + authority +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
              "GET http://" + authority + "/g HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
              "GET http://" + authority + "/last HTTP/1.1\r\nHost: " + authority +
              "\r\nConnection: close\r\n\r\n");
  const std::string answer = client.ReadAll();
  EXPECT_EQ(CountOf(answer, "HTTP/1.1 200"), 3u) << answer;
  EXPECT_NE(answer.find(origin_.BodyFor("/g")), std::string::npos);
  EXPECT_NE(answer.find(origin_.BodyFor("/last")), std::string::npos);
  const std::vector<OriginRequest> requests = origin_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[1].Target, "/g");
  EXPECT_FALSE(requests[1].Has("Connection"));
  EXPECT_EQ(requests[2].Target, "/last");
  EXPECT_EQ(requests[2].Header("Connection"), "close");
  StopKit();
  EXPECT_EQ(recorder_.Count("tcpConnectRequest"), 1u);
}

TEST_F(ProxyTest, ARequestForAnotherOriginEndsTheKeptConnection) {
  TestOrigin other;
  StartKit();
  const std::string authority = "127.0.0.1:" + std::to_string(origin_.Port());
  const std::string otherAuthority = "127.0.0.1:" + std::to_string(other.Port());
  {
    RawClient client(ProxyPort());
    client.Send("GET http://" + authority + "/a HTTP/1.1\r\nHost: " + authority + "\r\n\r\n" +
                "GET http://" + otherAuthority + "/b HTTP/1.1\r\nHost: " + otherAuthority +
                "\r\n\r\n");
    const std::string answer = client.ReadAll();
    EXPECT_EQ(CountOf(answer, "HTTP/1.1 200"), 1u) << answer;
    EXPECT_NE(answer.find(origin_.BodyFor("/a")), std::string::npos);
    EXPECT_TRUE(other.Requests().empty());
  }
  // A client sends the unanswered request again on a new connection.
  const CurlResult result = Curl({"http://" + authority + "/c", "http://" + otherAuthority + "/d"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Body.find(origin_.BodyFor("/c")), std::string::npos);
  EXPECT_NE(result.Body.find(other.BodyFor("/d")), std::string::npos);
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].Target, "/d");
}

TEST_F(ProxyTest, TheTargetDecidesTheOriginAndTheHostItsRequestsCarry) {
  StartKit(R"("resolverOverrides": {"target.test": ["127.0.0.1"]})");
  const std::string authority = "target.test:" + std::to_string(origin_.Port());
  {
    RawClient client(ProxyPort());
    // The second request, kept on the connection, lies about its host too.
    client.Send("GET http://" + authority + "/a HTTP/1.1\r\nHost: good.test\r\n\r\n" +
                "GET http://" + authority +
                "/b HTTP/1.1\r\nhost: good.test:80\r\nConnection: close\r\n\r\n");
    const std::string answer = client.ReadAll();
    EXPECT_EQ(CountOf(answer, "HTTP/1.1 200"), 2u) << answer;
  }
  const std::vector<OriginRequest> requests = origin_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const OriginRequest& request : requests) {
    SCOPED_TRACE(request.Target);
    EXPECT_EQ(request.Header("Host"), authority);
  }
  // The program gets the bytes the origin got (the recorder relays them unchanged).

  RawClient twoHosts(ProxyPort());
  twoHosts.Send("GET http://" + authority + "/c HTTP/1.1\r\nHost: " + authority +
                "\r\nHost: good.test\r\n\r\n");
  const std::string answer = twoHosts.ReadHead();
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(origin_.Requests().size(), 2u);
}

TEST_F(ProxyTest, ABlockRuleAnswers403) {
  AddRule(NF_BLOCK);
  StartKit();
  const CurlResult result = Curl({"http://127.0.0.1:" + std::to_string(origin_.Port()) + "/"});
  EXPECT_EQ(result.Status, 403);
  EXPECT_TRUE(origin_.Requests().empty());
  EXPECT_TRUE(recorder_.Events().empty());
}

TEST_F(ProxyTest, OnlyRecordsOfTheExplicitProxyOrOfAnyOriginTakeItsConnections) {
  const struct {
    const char* name;
    std::uint8_t origin;
    int status;
  } cases[] = {
      {"the explicit proxy's", NF_ORIGIN_EXPLICIT_PROXY, 403},
      {"any origin", NF_ORIGIN_ANY, 403},
      {"the transparent port's", NF_ORIGIN_TRANSPARENT, 200},
  };
  StartKit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nf_deleteRules();
    AddRule(NF_BLOCK, nullptr, c.origin);
    const CurlResult result = Curl({"http://127.0.0.1:" + std::to_string(origin_.Port()) + "/o"});
    EXPECT_EQ(result.Status, c.status);
  }
}

TEST_F(ProxyTest, APassRangeRelaysWithoutEvents) {
  AddRule(NF_PASS, "127.0.0.1");
  StartKit();
  const CurlResult result =
      Curl({"-p", "http://127.0.0.1:" + std::to_string(origin_.Port()) + "/raw"});
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, origin_.BodyFor("/raw"));
  StopKit();
  EXPECT_TRUE(recorder_.Events().empty());
}

TEST_F(ProxyTest, AHandlerThatChangesTheRemotePortSendsTheConnectionThere) {
  TestOrigin other;
  recorder_.SetConnectHook([port = other.Port()](NF_TCP_CONN_INFO& info) {
    info.remoteAddress[NF_SOCKADDR_PORT_OFFSET] = static_cast<std::uint8_t>(port >> 8);
    info.remoteAddress[NF_SOCKADDR_PORT_OFFSET + 1] = static_cast<std::uint8_t>(port & 0xff);
  });
  StartKit();
  const CurlResult result =
      Curl({"-p", "http://127.0.0.1:" + std::to_string(origin_.Port()) + "/moved"});
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, other.BodyFor("/moved"));
  EXPECT_TRUE(origin_.Requests().empty());
}

TEST_F(ProxyTest, AHostOverrideReachesTheOriginWithoutDns) {
  ASSERT_EQ(nf_setHostOverride("origin.tessaline.test", "127.0.0.1", nullptr), NF_STATUS_SUCCESS);
  StartKit();
  for (const bool tunnel : {true, false}) {
    SCOPED_TRACE(tunnel ? "CONNECT" : "absolute form");
    std::vector<std::string> arguments;
    if (tunnel) arguments.push_back("-p");
    arguments.push_back("http://origin.tessaline.test:" + std::to_string(origin_.Port()) + "/o");
    const CurlResult result = Curl(arguments);
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(result.Body, origin_.BodyFor("/o"));
  }
  EXPECT_EQ(nf_setHostOverride("origin.tessaline.test", nullptr, nullptr), NF_STATUS_SUCCESS);
}

TEST_F(ProxyTest, AFailedProcessLookupLeavesPidZeroAndTrafficFlows) {
  kit::TNetworkKit::Instance().SetProcessLookup([](const kit::TSocketPair&) { return 0u; });
  StartKit();
  const CurlResult result =
      Curl({"-p", "http://127.0.0.1:" + std::to_string(origin_.Port()) + "/anon"});
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, origin_.BodyFor("/anon"));
  const std::vector<KitEvent> events = recorder_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().Name, "tcpConnectRequest");
  EXPECT_EQ(events.front().ProcessId, 0u);
  EXPECT_EQ(events.front().Path, "");
}

TEST_F(ProxyTest, AnIpv6ListenerServesAndFindsItsClient) {
  // The later "listen" replaces the fixture's.
  StartKit(R"("listen": ["::1"])");
  SetProxyHost("[::1]");
  const CurlResult result =
      Curl({"-p", "http://127.0.0.1:" + std::to_string(origin_.Port()) + "/six"});
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, origin_.BodyFor("/six"));
  const std::vector<KitEvent> events = recorder_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().ProcessId, static_cast<std::uint32_t>(result.ProcessId));
  EXPECT_TRUE(
      nlohmann::json::parse(events.front().Json)["local"].get<std::string>().starts_with("[::1]:"));
}

TEST_F(ProxyTest, BadInputGetsAClearAnswerAndNoConnectedEvent) {
  StartKit();
  const std::string closedPort = [] {
    TestOrigin gone;
    return std::to_string(gone.Port());
  }();
  struct Case {
    const char* name;
    std::string head;
    const char* statusLine;
  };
  const Case cases[] = {
      {"garbage request line", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"no version", "GET http://127.0.0.1/\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"origin form", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"CONNECT without a port", "CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"CONNECT to port 0", "CONNECT 127.0.0.1:0 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"unresolvable", "CONNECT nowhere.tessaline.test:80 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway"},
      {"refusing upstream", "CONNECT 127.0.0.1:" + closedPort + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway"},
      {"disallowed upstream", "CONNECT 10.0.0.1:80 HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
      {"disallowed absolute form", "GET http://10.0.0.1/ HTTP/1.1\r\n\r\n",
       "HTTP/1.1 502 Bad Gateway"},
      {"oversized head", "GET http://127.0.0.1/ HTTP/1.1\r\nX: " + std::string(20000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(ProxyPort());
    client.Send(c.head);
    const std::string answer = client.ReadAll();
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
  }
  StopKit();
  EXPECT_EQ(recorder_.Count("tcpConnected"), 0u);
  EXPECT_TRUE(origin_.Requests().empty());
}

// An origin that reads leniently: it keeps every byte its connection brought, to the end.
// A request with a body is never answered; any other gets a closing 200.
class LenientOrigin {
 public:
  LenientOrigin()
      : origin_([this](int socket, const std::string& head) {
          if (head.find("Transfer-Encoding") == std::string::npos) {
            ScriptedOrigin::Write(socket,
                                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n"
                                  "\r\nok");
            ::shutdown(socket, SHUT_WR);
          }
          std::string bytes = head;
          char buffer[4096];
          for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(n));
          }
          std::lock_guard guard(lock_);
          received_.push_back(bytes);
          done_.notify_all();
        }) {}

  std::uint16_t Port() const { return origin_.Port(); }
  // What each connection brought, once `count` connections ended; empty after the guard time.
  std::vector<std::string> Received(std::size_t count) {
    std::unique_lock guard(lock_);
    done_.wait_for(guard, std::chrono::seconds(30), [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  std::vector<std::string> received_;
  ScriptedOrigin origin_;  // last: it stops before what it records into goes
};

// What a lenient origin could read as a second request never reaches it, relayed raw or with
// data events.
TEST_F(ProxyTest, NoBytesTheOriginCouldReadAsAnotherRequestGoOn) {
  for (const std::uint32_t flag : {std::uint32_t{NF_PASS}, std::uint32_t{NF_FILTER_AND_REPORT}}) {
    SCOPED_TRACE(flag);
    AddRule(flag, "127.0.0.1");
    StartKit();
    LenientOrigin origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.Port());
    const std::string smuggled =
        "GET /smuggled HTTP/1.1\r\nHost: " + authority +
        "\r\nProxy-Authorization: Basic c2VjcmV0\r\nProxy-Connection: keep-alive\r\n\r\n";
    struct Case {
      const char* name;
      std::string bytes;
      const char* statusLine;
      std::string reached;  // what the origin got; nothing when no connection was made
    };
    const Case cases[] = {
        {"a pipelined request after one that closes",
         "GET http://" + authority + "/a HTTP/1.1\r\nHost: " + authority +
             "\r\nConnection: close\r\n\r\n" + smuggled,
         "HTTP/1.1 200 OK",
         "GET /a HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n"},
        {"a bare LF inside a value",
         "GET http://" + authority + "/a HTTP/1.1\r\nHost: " + authority + "\r\nX: a\n" + smuggled,
         "HTTP/1.1 400 Bad Request", ""},
        {"two lengths",
         "POST http://" + authority + "/a HTTP/1.1\r\nHost: " + authority +
             "\r\nContent-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) +
             "\r\n\r\n" + smuggled,
         "HTTP/1.1 400 Bad Request", ""},
        {"a bad chunk size",
         "POST http://" + authority + "/a HTTP/1.1\r\nHost: " + authority +
             "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled,
         "HTTP/1.1 400 Bad Request",
         "POST /a HTTP/1.1\r\nHost: " + authority +
             "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"},
    };
    std::size_t connections = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      {
        RawClient client(ProxyPort());
        client.Send(c.bytes);
        const std::string answer = client.ReadAll();
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << answer;
      }
      if (c.reached.empty()) continue;
      const std::vector<std::string> received = origin.Received(++connections);
      ASSERT_EQ(received.size(), connections);
      EXPECT_EQ(received.back(), c.reached);
    }
    EXPECT_EQ(origin.Received(connections).size(), connections);
    StopKit();
  }
}

// An origin that reads a fixed number of bytes and sends them back, then closes.
class EchoOrigin {
 public:
  explicit EchoOrigin(std::size_t size)
      : loop_("echo origin", [size](int fd) {
          std::string bytes(size, '\0');
          std::size_t done = 0;
          while (done < size) {
            const ssize_t n = ::recv(fd, bytes.data() + done, size - done, 0);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          for (std::size_t sent = 0; sent < done;) {
            const ssize_t n = ::send(fd, bytes.data() + sent, done - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
          ::close(fd);
        }) {}
  std::uint16_t Port() const { return loop_.Port(); }

 private:
  LoopbackAcceptLoop loop_;
};

// Megabytes each way through a tunnel, relayed raw and as data events: the relay's buffers
// grow, pieces go out gathered, and every byte arrives once and in order.
TEST_F(ProxyTest, ALargeTransferThroughATunnelArrivesWholeBothWays) {
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;
  std::string bytes(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  for (const std::uint32_t flag : {std::uint32_t{NF_PASS}, std::uint32_t{NF_FILTER_AND_REPORT}}) {
    SCOPED_TRACE(flag);
    AddRule(flag, "127.0.0.1");
    StartKit();
    EchoOrigin origin(kSize);
    RawClient client(ProxyPort());
    client.Send("CONNECT 127.0.0.1:" + std::to_string(origin.Port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.ReadHead(), "HTTP/1.1 200 Connection established\r\n\r\n");
    client.Send(bytes);
    const std::string back = client.ReadAll();
    EXPECT_EQ(back.size(), kSize);
    EXPECT_TRUE(back == bytes) << "the bytes came back changed";
    StopKit();
  }
}

// A WebSocket asked for in absolute form: after the origin's 101 the connection is a tunnel, and
// the client's first message reaches the origin and comes back, relayed raw or as data events.
TEST_F(ProxyTest, AWebSocketByAbsoluteFormEchoesItsMessages) {
  for (const std::uint32_t flag : {std::uint32_t{NF_PASS}, std::uint32_t{NF_FILTER_AND_REPORT}}) {
    SCOPED_TRACE(flag);
    AddRule(flag, "127.0.0.1");
    StartKit();
    {
      WebSocketEchoOrigin origin;
      EXPECT_EQ(WebSocketThroughProxy(ProxyPort(), "127.0.0.1:" + std::to_string(origin.Port()),
                                      {"first", "second"}),
                (std::vector<std::string>{"first", "second"}));
    }
    StopKit();
  }
}

TEST_F(ProxyTest, AHeadThatNeverEndsIsClosedAtTheTimeOut) {
  StartKit(R"("limits": {"headTimeoutMs": 200})");
  RawClient client(ProxyPort());
  client.Send("CONNECT 127.0.0.1:1 HTTP/1.1\r\nX-Slow: ");
  EXPECT_EQ(client.ReadAll(), "");
  StopKit();
  EXPECT_TRUE(recorder_.Events().empty());
}

}  // namespace
}  // namespace veq::test
