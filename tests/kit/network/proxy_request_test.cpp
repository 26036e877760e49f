#include "kit/network/proxy_request.h"

#include <gtest/gtest.h>

#include <string>

namespace veq::kit {
namespace {

TEST(ProxyRequestTest, ParsesConnectAndAbsoluteFormTargets) {
  struct Case {
    std::string head;
    TProxyRequestKind kind;
    const char* host;
    std::uint16_t port;
    const char* originLine;  // absolute form: the origin's request line
  };
  const Case cases[] = {
      {"CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n",
       TProxyRequestKind::Connect, "example.test", 443, ""},
      {"CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", TProxyRequestKind::Connect, "::1", 8443, ""},
      {"GET http://example.test/a/b?c=d HTTP/1.1\r\nHost: example.test\r\n\r\n",
       TProxyRequestKind::AbsoluteForm, "example.test", 80, "GET /a/b?c=d HTTP/1.1"},
      {"POST HTTP://Example.test:8080 HTTP/1.0\r\n\r\n", TProxyRequestKind::AbsoluteForm,
       "Example.test", 8080, "POST / HTTP/1.0"},
      {"GET http://[::1]:81?q HTTP/1.1\r\n\r\n", TProxyRequestKind::AbsoluteForm, "::1", 81,
       "GET /?q HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const TProxyHead parsed = ParseProxyHead(c.head);
    ASSERT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.request.kind, c.kind);
    EXPECT_EQ(parsed.request.host, c.host);
    EXPECT_EQ(parsed.request.port, c.port);
    EXPECT_EQ(parsed.request.originHead.substr(0, parsed.request.originHead.find("\r\n")),
              c.originLine);
  }
}

TEST(ProxyRequestTest, TheOriginHeadDropsProxyHeadersAndAsksToClose) {
  const TProxyHead parsed = ParseProxyHead(
      "GET http://example.test:8080/x HTTP/1.1\r\nProxy-Connection: keep-alive\r\n"
      "proxy-authorization: Basic dXNlcjpwdw==\r\nAccept: */*\r\nConnection: keep-alive\r\n"
      "Keep-Alive: 5\r\n\r\n");
  ASSERT_EQ(parsed.status, 0);
  EXPECT_EQ(
      parsed.request.originHead,
      "GET /x HTTP/1.1\r\nAccept: */*\r\nHost: example.test:8080\r\nConnection: close\r\n\r\n");
}

TEST(ProxyRequestTest, BadHeadsAreAnswered400) {
  const char* heads[] = {
      "HELLO\r\n\r\n",
      "GET http://example.test/\r\n\r\n",
      "GET http://example.test/ HTTP/2\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: example.test\r\n\r\n",
      "GET https://example.test/ HTTP/1.1\r\n\r\n",
      "GET http://user@example.test/ HTTP/1.1\r\n\r\n",
      "GET http:// HTTP/1.1\r\n\r\n",
      "CONNECT example.test HTTP/1.1\r\n\r\n",
      "CONNECT example.test:0 HTTP/1.1\r\n\r\n",
      "CONNECT example.test:65536 HTTP/1.1\r\n\r\n",
      "CONNECT example.test:44x HTTP/1.1\r\n\r\n",
      "CONNECT :443 HTTP/1.1\r\n\r\n",
      "CONNECT [::1:443 HTTP/1.1\r\n\r\n",
      "CONNECT a b:443 HTTP/1.1\r\n\r\n",
      "GET http://example.test/ HTTP/1.1\r\nno colon here\r\n\r\n",
      "GET http://example.test/ HTTP/1.1\r\n: empty name\r\n\r\n",
  };
  for (const char* head : heads) {
    SCOPED_TRACE(head);
    EXPECT_EQ(ParseProxyHead(head).status, 400);
  }
}

TEST(ProxyRequestTest, MeasuresTheHead) {
  EXPECT_EQ(ProxyHeadLength("CONNECT a:1 HTTP/1.1\r\n\r\nrest"), 24u);
  EXPECT_EQ(ProxyHeadLength("CONNECT a:1 HTTP/1.1\r\n"), 0u);
}

TEST(ProxyRequestTest, ErrorResponsesCloseAndCarryNoBody) {
  EXPECT_EQ(ProxyErrorResponse(502),
            "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace veq::kit
