// Page messages to the local server through the kit's explicit proxy, with the core started by its
// exports: a raw client tunnels to the self host and speaks WebSocket as a page of the test site,
// with the token of the manager's tag. The token comes only with a navigation's page, and the
// server answers it only where the program behind the proxied connection runs as a user who may
// change settings.

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/filters/maker_settings.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/support/send_all.h"

namespace veq::test {
namespace {

bool ReadExactly(int fd, std::size_t size, std::string& out) {
  out.resize(size);
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, out.data() + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadHead(int fd) {
  std::string head;
  for (char c; head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1;) {
    head += c;
  }
  return head;
}

// One text message to the local server as a page of `origin` sends it, over a CONNECT tunnel of
// the proxy to the self host, and the server's reply: "" for an empty message, "<no socket>" when
// the tunnel or the upgrade failed, "<closed>" when the server closed. Plain system calls only:
// a forked child of another user runs it. A read waits 30 s at most.
std::string PageMessage(std::uint16_t proxyPort, const std::string& origin,
                        const std::string& text) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval guard{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  proxy.sin_port = htons(proxyPort);
  const std::string self(kSelfHost);
  std::string reply = "<no socket>";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&proxy), sizeof proxy) == 0 &&
      SendAll(fd, "CONNECT " + self + ":80 HTTP/1.1\r\nHost: " + self + ":80\r\n\r\n") &&
      ReadHead(fd).find(" 200 ") != std::string::npos &&
      SendAll(fd, "GET / HTTP/1.1\r\nHost: " + self +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                      "Origin: " +
                      origin + "\r\n\r\n") &&
      ReadHead(fd).find(" 101 ") != std::string::npos) {
    // A client's frame is masked; a page's message is short.
    std::string frame = "\x81";
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    std::string head;
    reply = "<closed>";
    if (SendAll(fd, frame) && ReadExactly(fd, 2, head) && (head[0] & 0x0F) == 1) {
      std::size_t size = static_cast<unsigned char>(head[1]) & 0x7F;
      std::string extended;
      if (size == 126 && ReadExactly(fd, 2, extended)) {
        size = static_cast<std::size_t>(static_cast<unsigned char>(extended[0]) << 8 |
                                        static_cast<unsigned char>(extended[1]));
      }
      std::string payload;
      if (size < 126 || !extended.empty()) {
        if (ReadExactly(fd, size, payload)) reply = payload;
      }
    }
  }
  ::close(fd);
  return reply;
}

using PageMessagesTest = CoreSiteTest;

TEST_F(PageMessagesTest, OnlyANavigationGetsTheTokenAndOnlyAMemberIsAnswered) {
  const std::string url = site_.HttpsUrl(TestSite::kIndex);
  // A fetch, another site's CORS request among them, gets the page edited but without the tag.
  for (const bool otherSite : {false, true}) {
    SCOPED_TRACE(otherSite ? "another site's" : "the site's own");
    std::vector<std::string> fields = {"-H", "Sec-Fetch-Dest: empty", "-H", "Sec-Fetch-Mode: cors"};
    if (otherSite) fields.insert(fields.end(), {"-H", "Origin: http://other.test"});
    const CurlTransfer fetched = GetOverTls(url, fields);
    EXPECT_EQ(fetched.ExitCode, 0) << fetched.Messages;
    EXPECT_EQ(fetched.Body.find("guid="), std::string::npos) << fetched.Body;
    EXPECT_EQ(fetched.Body.find("/manager.js"), std::string::npos) << fetched.Body;
  }
  const CurlTransfer page = GetOverTls(url, {"-H", "Sec-Fetch-Dest: document"});
  const std::size_t at = page.Body.find(" guid=\"");
  ASSERT_NE(at, std::string::npos) << page.Body;
  const std::string token = page.Body.substr(at + 7, 32);

  const std::uint16_t proxyPort =
      static_cast<std::uint16_t>(std::stoi(core_.Proxy().substr(core_.Proxy().rfind(':') + 1)));
  const std::string origin =
      "https://" + std::string(TestSite::kHost) + ":" + std::to_string(site_.HttpsPort());
  const std::string counter = R"({"client":"GUI","key":")" + token +
                              R"(","type":"counter","action":"get","domain":"test.example",)"
                              R"("requestId":"1"})";
  // The test's own user, root here, may change settings.
  const std::string answer = PageMessage(proxyPort, origin, counter);
  EXPECT_NE(answer.find(R"("result":true)"), std::string::npos) << answer;

  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const std::string rule = R"({"client":"GUI","key":")" + token +
                           R"(","type":"rules","action":"add","rule":"www.test.example##body",)"
                           R"("requestId":"2"})";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody, outside the service's group.
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(1);
    }
    const std::string counted = PageMessage(proxyPort, origin, counter);
    const std::string stored = PageMessage(proxyPort, origin, rule);
    _exit(counted == "" && stored == "" ? 0 : counted == "<no socket>" ? 3 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: answered; 3: no socket through the proxy";
}

}  // namespace
}  // namespace veq::test
