/*
 * Feeds request heads, body bytes and whole client streams through the proxy's parsing code and
 * compares the exact bytes meant for the origin. ParseProxyHead turns a head into a status, 0 or
 * 400 here, and a request. That request then sets up either a TRequestBody, which finds where one
 * body ends, or a TKeptRequests, which follows a connection through its later requests. Both keep
 * state between calls, so bytes must arrive in order, and their main tables run whole and one byte
 * at a time to show that read boundaries change nothing.
 */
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
    // For CONNECT the origin head is empty: find returns npos, substr yields an empty string, and
    // that matches the empty originLine.
    EXPECT_EQ(parsed.request.originHead.substr(0, parsed.request.originHead.find("\r\n")),
              c.originLine);
  }
}

// The headers meant for the proxy itself are matched in any letter case and removed. Connection
// and Keep-Alive go too, because an HTTP/1.1 connection persists unless a side says close. The
// client sent no Host, so one is added last, built from the target with its port.
TEST(ProxyRequestTest, TheOriginHeadDropsProxyHeadersAndKeepsTheConnection) {
  const TProxyHead parsed = ParseProxyHead(
      "GET http://example.test:8080/x HTTP/1.1\r\nProxy-Connection: keep-alive\r\n"
      "proxy-authorization: Basic dXNlcjpwdw==\r\nAccept: */*\r\nConnection: keep-alive\r\n"
      "Keep-Alive: 5\r\n\r\n");
  ASSERT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.request.originHead,
            "GET /x HTTP/1.1\r\nAccept: */*\r\nHost: example.test:8080\r\n\r\n");
  EXPECT_TRUE(parsed.request.keepAlive);
  EXPECT_EQ(parsed.request.bodyLength, 0u);
}

// An existing Host line is rewritten in its own place, and a missing one is appended. This keeps
// the origin from serving a different site than the one the proxy read from the target. Two Host
// lines are refused even when they are equal.
TEST(ProxyRequestTest, TheTargetNamesTheOriginWhateverHostSays) {
  struct Case {
    const char* head;
    const char* originHead;  // empty: refused with 400
  };
  const Case cases[] = {
      {"GET http://blocked.test/x HTTP/1.1\r\nHost: good.test\r\nAccept: */*\r\n\r\n",
       "GET /x HTTP/1.1\r\nHost: blocked.test\r\nAccept: */*\r\n\r\n"},
      {"GET http://Blocked.test:8080/ HTTP/1.1\r\nhOST:   blocked.test:8080  \r\n\r\n",
       "GET / HTTP/1.1\r\nHost: Blocked.test:8080\r\n\r\n"},
      {"GET http://[::1]:81/ HTTP/1.1\r\nHost: good.test\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: [::1]:81\r\n\r\n"},
      {"GET http://blocked.test/ HTTP/1.1\r\nAccept: */*\r\n\r\n",
       "GET / HTTP/1.1\r\nAccept: */*\r\nHost: blocked.test\r\n\r\n"},
      {"GET http://blocked.test/ HTTP/1.1\r\nHost: blocked.test\r\nHost: good.test\r\n\r\n", ""},
      {"GET http://blocked.test/ HTTP/1.1\r\nHost: good.test\r\nhost: good.test\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const TProxyHead parsed = ParseProxyHead(c.head);
    // An empty expected head marks a refusal; the request of a refused head is not looked at.
    if (*c.originHead == '\0') {
      EXPECT_EQ(parsed.status, 400);
      continue;
    }
    ASSERT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.request.originHead, c.originHead);
  }
}

// With a Content-Length or no body, the next request starts at a known byte, so the connection can
// be kept. Chunked bodies, a close token in Connection or Proxy-Connection, and an Upgrade header
// that Connection does not name all turn keeping off. The length is still reported when closing:
// "Content-Length: 5" with close gives 5 and false.
TEST(ProxyRequestTest, TheConnectionIsKeptOnlyWhenTheBodyEndsWhereTheProxySees) {
  struct Case {
    const char* name;
    const char* headers;
    bool keepAlive;
    std::uint64_t bodyLength;
  };
  const Case cases[] = {
      {"no body", "", true, 0},
      {"a length", "Content-Length: 12\r\n", true, 12},
      {"a length with spaces", "Content-Length:  7 \r\n", true, 7},
      {"the client closes", "Connection: close\r\n", false, 0},
      {"the client closes among tokens", "Connection: TE, Close\r\n", false, 0},
      {"the proxy header closes", "Proxy-Connection: close\r\n", false, 0},
      {"chunked", "Transfer-Encoding: chunked\r\n", false, 0},
      {"a length, closing", "Content-Length: 5\r\nConnection: close\r\n", false, 5},
      {"an Upgrade header the Connection header does not name", "Upgrade: websocket\r\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TProxyHead parsed =
        ParseProxyHead(std::string("POST http://example.test/ HTTP/1.1\r\nHost: example.test\r\n") +
                       c.headers + "\r\n");
    ASSERT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.request.keepAlive, c.keepAlive);
    EXPECT_EQ(parsed.request.bodyLength, c.bodyLength);
    // The origin must be told the same thing the proxy decided, so the close header is present
    // exactly when keepAlive is false.
    EXPECT_EQ(parsed.request.originHead.find("Connection: close\r\n") != std::string::npos,
              !c.keepAlive);
  }
  SCOPED_TRACE("HTTP/1.0");
  // HTTP/1.0 without further headers is not kept, and the origin head says so with an added close.
  const TProxyHead old = ParseProxyHead("GET http://example.test/ HTTP/1.0\r\n\r\n");
  EXPECT_FALSE(old.request.keepAlive);
  EXPECT_EQ(old.request.originHead,
            "GET / HTTP/1.0\r\nHost: example.test\r\nConnection: close\r\n\r\n");
}

// Heads another reader could frame otherwise than the proxy: refused before anything goes on.
TEST(ProxyRequestTest, AmbiguousFramingAndControlCharactersAreAnswered400) {
  struct Case {
    const char* name;
    // A std::string and not a C string, because one case holds a NUL that would otherwise end the
    // text early.
    std::string lines;
  };
  // Content-Length has to be one plain run of digits that fits 64 bits: 18446744073709551616 is
  // 2^64, one past the largest value. Repeated lengths are refused even when equal, and a length
  // together with chunked is refused in either order. The only coding accepted is a single
  // chunked.
  const Case cases[] = {
      {"a bare LF inside a value", "X: a\nGET /smuggled HTTP/1.1\r\n"},
      {"a bare CR inside a value", "X: a\rb\r\n"},
      {"a NUL inside a value", std::string("X: a") + '\0' + "b\r\n"},
      {"another control character", "X: a\x01b\r\n"},
      {"two lengths", "Content-Length: 3\r\nContent-Length: 3\r\n"},
      {"a length list", "Content-Length: 3, 3\r\n"},
      {"a bad length", "Content-Length: 3x\r\n"},
      {"an empty length", "Content-Length:\r\n"},
      {"a signed length", "Content-Length: +3\r\n"},
      {"a negative length", "Content-Length: -1\r\n"},
      {"a length past 64 bits", "Content-Length: 18446744073709551616\r\n"},
      {"a length and chunked", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n"},
      {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n"},
      {"another coding", "Transfer-Encoding: gzip\r\n"},
      {"chunked not alone", "Transfer-Encoding: gzip, chunked\r\n"},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseProxyHead("POST http://example.test/ HTTP/1.1\r\nHost: example.test\r\n" +
                             c.lines + "\r\n")
                  .status,
              400);
  }
  // The request line is held to the same rule as the header values.
  EXPECT_EQ(
      ParseProxyHead(std::string("GET http://example.test/a") + '\0' + " HTTP/1.1\r\n\r\n").status,
      400);
}

// A size line is passed on only once it is complete and valid, while chunk data before an error
// may already have gone out. With "1\r\nxy", the size line and "x" pass, then "y" stands where the
// CRLF belongs and the body fails. Sizes are hexadecimal, so a 1 with sixteen zeros is 2^64 and
// overflows.
TEST(ProxyRequestTest, AChunkedBodyGoesOnOnlyAsFarAsItIsWellFormed) {
  TProxyRequest chunked;
  chunked.chunked = true;
  struct Case {
    const char* name;
    std::string bytes;
    bool done;
    bool failed;
    std::string out;  // what may go on
  };
  const Case cases[] = {
      {"chunks, an extension and a trailer", "3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\nNEXT", true, false,
       "3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n"},
      {"a size line not yet whole is held", "3\r\nabc\r\n1", false, false, "3\r\nabc\r\n"},
      {"a size that is no number", "zz\r\nx\r\n0\r\n\r\n", false, true, ""},
      {"a size of 2^64", "10000000000000000\r\nx", false, true, ""},
      {"no size", "\r\nx", false, true, ""},
      {"a size line ending in a bare LF", "1\nx\r\n", false, true, ""},
      {"a blank after the size", "1 \r\nx\r\n", false, true, ""},
      {"data longer than its size", "1\r\nxy\r\n0\r\n\r\n", false, true, "1\r\nx"},
      {"a bare LF in an extension", "1;a\nb\r\nx\r\n", false, true, ""},
      {"a trailer without a colon", "0\r\nbad\r\n\r\n", false, true, "0\r\n"},
      {"a trailer with a bare CR", "0\r\nT: a\rb\r\n\r\n", false, true, "0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole and byte by byte alike.
    for (const bool bytewise : {false, true}) {
      TRequestBody body(chunked);
      std::string out;
      std::size_t used = 0;
      if (bytewise) {
        while (used < c.bytes.size() && !body.Done() && !body.Failed()) {
          // Take returns the number of bytes consumed, and this includes bytes it holds back for
          // an unfinished line; otherwise this loop would stop advancing on "1" without its CRLF.
          used += body.Take(std::string_view(c.bytes).substr(used, 1), out);
        }
      } else {
        used = body.Take(c.bytes, out);
      }
      EXPECT_EQ(body.Done(), c.done);
      EXPECT_EQ(body.Failed(), c.failed);
      EXPECT_EQ(out, c.out);
      // Bytes after the blank line that ends the trailer belong to the next request and must stay
      // unconsumed.
      if (c.done) {
        EXPECT_EQ(c.bytes.substr(used), "NEXT");
      }
    }
  }
  // A counted body takes no more than its length: 3 of the 6 bytes offered, leaving "def" to the
  // caller.
  TProxyRequest length;
  length.bodyLength = 3;
  TRequestBody body(length);
  std::string out;
  EXPECT_EQ(body.Take("abcdef", out), 3u);
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(body.Done());
  // A request without a body is done before any byte arrives, so a caller can go straight to the
  // next head.
  EXPECT_TRUE(TRequestBody(TProxyRequest()).Done());
}

TEST(ProxyRequestTest, SameOriginComparesTheHostInAnyCaseAndThePort) {
  TProxyRequest a;
  a.host = "Example.test";
  a.port = 80;
  TProxyRequest b = a;
  b.host = "example.TEST";
  EXPECT_TRUE(SameOrigin(a, b));
  b.port = 8080;
  EXPECT_FALSE(SameOrigin(a, b));
  b = a;
  // Only letter case is ignored: a trailing dot makes it another host.
  b.host = "example.test.";
  EXPECT_FALSE(SameOrigin(a, b));
}

// Absolute form is accepted for http only, without user information and with a host. CONNECT has
// no default port, and its port must be a plain number from 1 to 65535, so both 0 and 65536 fail.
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
  // The length counts the blank line but not what follows: 20 bytes of request line and two CRLFs
  // make 24. Zero means that the head is not yet complete.
  EXPECT_EQ(ProxyHeadLength("CONNECT a:1 HTTP/1.1\r\n\r\nrest"), 24u);
  EXPECT_EQ(ProxyHeadLength("CONNECT a:1 HTTP/1.1\r\n"), 0u);
}

TEST(ProxyRequestTest, ErrorResponsesCloseAndCarryNoBody) {
  EXPECT_EQ(ProxyErrorResponse(502),
            "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

// An upgrade keeps the headers that ask for it, and is never a connection to keep.
TEST(ProxyRequestTest, AnUpgradeAsksTheOriginForIt) {
  // The client's Connection list is cut down to Upgrade for the origin, so the keep-alive token
  // beside it is lost.
  const std::string head =
      "GET http://example.test/ws HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\n"
      "Upgrade: websocket\r\n\r\n";
  const TProxyHead parsed = ParseProxyHead(head);
  ASSERT_EQ(parsed.status, 0);
  EXPECT_TRUE(parsed.request.upgrade);
  EXPECT_FALSE(parsed.request.keepAlive);
  EXPECT_EQ(parsed.request.originHead,
            "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nHost: example.test\r\n"
            "Connection: Upgrade\r\n\r\n");
  SCOPED_TRACE("HTTP/1.0");
  std::string old = head;
  // The first "1.1" in the head is its version, so this yields the same request as HTTP/1.0, where
  // the upgrade is ignored and the connection closes.
  old.replace(old.find("1.1"), 3, "1.0");
  const TProxyHead oldParsed = ParseProxyHead(old);
  EXPECT_FALSE(oldParsed.request.upgrade);
  EXPECT_NE(oldParsed.request.originHead.find("Connection: close\r\n"), std::string::npos);
}

// After a first request that asks for an upgrade, the client's bytes wait for the origin's
// answer: a 101 (after any other interim answer) makes a tunnel, any other answer ends the
// requests; an upgrade on a kept connection after its first request ends them too.
TEST(ProxyRequestTest, KeptRequestsTunnelAfterA101ToAnUpgrade) {
  TProxyRequest first = ParseProxyHead(
                            "GET http://example.test/ws HTTP/1.1\r\nConnection: Upgrade\r\n"
                            "Upgrade: websocket\r\n\r\n")
                            .request;
  // The frames contain a request to another origin. If they were parsed as requests, Feed would
  // end the requests; instead they must be held as plain bytes.
  const std::string frames = "early frame GET http://other.test/ HTTP/1.1\r\n\r\n";
  const struct {
    const char* name;
    std::string answer;
    bool switched;
  } cases[] = {
      {"a 101", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\nserver frame", true},
      {"a 100, then a 101", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 101 OK\r\n\r\n", true},
      {"a 400", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", false},
      {"a 200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One read with the full answer, then single bytes, so that the status line and the interim
    // 100 also arrive in pieces.
    for (const std::size_t cut : {c.answer.size(), std::size_t{1}}) {
      SCOPED_TRACE("answer read " + std::to_string(cut) + " at a time");
      TKeptRequests requests(first, 1024);
      std::string origin;
      const auto deliver = [&](std::string_view bytes) { origin.append(bytes); };
      EXPECT_FALSE(requests.Feed(frames, deliver));
      EXPECT_EQ(origin, "");
      bool refused = false;
      std::string held;
      for (std::size_t at = 0; at < c.answer.size(); at += cut) {
        // A refusal can come from any one of the calls, so the results are gathered over the whole
        // answer.
        refused |= requests.Answer(std::string_view(c.answer).substr(at, cut), held);
      }
      EXPECT_EQ(requests.Switched(), c.switched);
      EXPECT_EQ(refused, !c.switched);
      EXPECT_EQ(requests.Ended(), !c.switched);
      // The switch hands back the early bytes through held, once, even though the first case has
      // more server bytes after its 101. A refused upgrade gives nothing back.
      EXPECT_EQ(held, c.switched ? frames : "");
      // After the switch, client bytes go straight to deliver without being parsed; after a
      // refusal they are dropped. The origin sees the frames once here because the early copy came
      // out through held.
      EXPECT_FALSE(requests.Feed(frames, deliver));
      EXPECT_EQ(origin, c.switched ? frames : "");
    }
  }
  SCOPED_TRACE("held past a head's limit");
  TKeptRequests flooded(first, 16);
  // The limit also bounds what is held while waiting for the answer: 17 bytes against 16 end the
  // requests.
  EXPECT_TRUE(flooded.Feed(std::string(17, 'x'), [](std::string_view) {}));
  SCOPED_TRACE("an upgrade after the first request");
  first = ParseProxyHead("GET http://example.test/ HTTP/1.1\r\n\r\n").request;
  TKeptRequests kept(first, 1024);
  std::string origin;
  // Feed returns true when the requests end, and no part of the upgrade's head reaches the origin.
  EXPECT_TRUE(
      kept.Feed("GET http://example.test/ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: x\r\n\r\n",
                [&](std::string_view bytes) { origin.append(bytes); }));
  EXPECT_EQ(origin, "");
}

// A chunked body the origin could read otherwise stops everything at the bad size line.
TEST(ProxyRequestTest, KeptRequestsStopAtABadChunk) {
  TProxyRequest first;
  first.kind = TProxyRequestKind::AbsoluteForm;
  first.host = "example.test";
  first.port = 80;
  first.chunked = true;
  TKeptRequests requests(first, 64);
  std::string origin;
  const auto deliver = [&](std::string_view bytes) { origin.append(bytes); };
  // A broken body is reported by Failed and not by Feed's result. The good chunk before it has
  // already passed, but the valid request after the bad size line must not.
  EXPECT_FALSE(
      requests.Feed("3\r\nabc\r\nzz\r\nGET http://example.test/ HTTP/1.1\r\n\r\n", deliver));
  EXPECT_TRUE(requests.Failed());
  EXPECT_EQ(origin, "3\r\nabc\r\n");
  // A well-formed last chunk does not revive a failed body; passing it on would make the cut body
  // look complete.
  EXPECT_FALSE(requests.Feed("0\r\n\r\n", deliver));
  EXPECT_EQ(origin, "3\r\nabc\r\n");
}

// The requests after the first on a kept connection, fed whole and a byte at a time: what the
// origin gets and whether the requests end.
TEST(ProxyRequestTest, KeptRequestsPassBodiesAndRewriteTheNextHeads) {
  // This head is 51 bytes, within the limit of 64 used below.
  const std::string next = "GET http://example.test/b HTTP/1.1\r\nAccept: */*\r\n\r\n";
  const std::string nextForOrigin = "GET /b HTTP/1.1\r\nAccept: */*\r\nHost: example.test\r\n\r\n";
  const struct {
    const char* name;
    std::uint64_t firstBody;
    std::string client;
    std::string origin;
    bool ended;
  } cases[] = {
      {"a body, then the next head", 5, "hello" + next, "hello" + nextForOrigin, false},
      {"a head not yet whole waits", 0, next.substr(0, 20), "", false},
      {"the next head with a body", 0,
       "POST http://EXAMPLE.test:80/f HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" + next,
       "POST /f HTTP/1.1\r\nContent-Length: 3\r\nHost: EXAMPLE.test:80\r\n\r\nabc" + nextForOrigin,
       false},
      {"after a request that closes the rest is dropped", 0,
       "GET http://example.test/c HTTP/1.1\r\nConnection: close\r\n\r\nanything",
       "GET /c HTTP/1.1\r\nHost: example.test\r\nConnection: close\r\n\r\n", false},
      {"another origin ends the requests", 0, "GET http://other.test/ HTTP/1.1\r\n\r\n" + next, "",
       true},
      {"another port ends them", 0, "GET http://example.test:81/ HTTP/1.1\r\n\r\n", "", true},
      {"a CONNECT ends them", 0, "CONNECT example.test:80 HTTP/1.1\r\n\r\n", "", true},
      {"a bad head ends them", 2, "okGET / HTTP/1.1\r\n\r\n", "ok", true},
      {"a head over the limit ends them", 0, "GET http://example.test/" + std::string(100, 'a'), "",
       true},
  };
  TProxyRequest first;
  first.kind = TProxyRequestKind::AbsoluteForm;
  first.host = "example.test";
  first.port = 80;
  first.keepAlive = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    first.bodyLength = c.firstBody;
    for (const std::size_t cut : {c.client.size(), std::size_t{1}}) {
      SCOPED_TRACE("reads of " + std::to_string(cut));
      // The limit applies to one head, not to a read: the POST case delivers 115 bytes in one
      // call, yet its heads are 61 and 51 bytes and both pass.
      TKeptRequests requests(first, 64);
      std::string origin;
      bool ended = false;
      for (std::size_t at = 0; at < c.client.size(); at += cut) {
        // Feed reports the end in the call where it happens and returns false afterwards, so a
        // byte-by-byte run has to collect the results.
        ended |=
            requests.Feed(std::string_view(c.client).substr(at, cut), [&](std::string_view bytes) {
              // A call that has nothing ready for the origin must not deliver an empty piece.
              EXPECT_FALSE(bytes.empty());
              origin.append(bytes);
            });
      }
      EXPECT_EQ(origin, c.origin);
      EXPECT_EQ(ended, c.ended);
      EXPECT_EQ(requests.Ended(), c.ended);
      // What comes after the end is dropped.
      std::string after;
      // This returns false in the other cases too: there the bytes are dropped after a closing
      // request or begin a head that is still incomplete.
      EXPECT_FALSE(requests.Feed("more", [&](std::string_view bytes) { after.append(bytes); }));
      if (c.ended) {
        EXPECT_EQ(after, "");
      }
    }
  }
}

}  // namespace
}  // namespace veq::kit
