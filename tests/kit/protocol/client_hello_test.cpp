// ClientHello collection: whole or in pieces, what is read from it, and the bad input that ends
// collection.

#include "kit/protocol/client_hello.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/kit/protocol/client_hello_maker.h"

namespace veq::test {
namespace {

using kit::TClientHelloCollector;
using kit::TClientHelloStatus;

// A handshake header for a ClientHello body of the length.
std::string HandshakeHeader(std::size_t length) {
  return {1, static_cast<char>(length >> 16), static_cast<char>((length >> 8) & 0xff),
          static_cast<char>(length & 0xff)};
}

TEST(ClientHelloTest, ReadsNameAndProtocolsWhetherWholeOrByteByByte) {
  struct Case {
    const char* name;
    HelloOptions options;
    std::string serverName;
  };
  const Case cases[] = {
      {"SNI and ALPN", {"WWW.Test.Example", {"h2", "http/1.1"}}, "www.test.example"},
      {"no SNI", {"", {"http/1.1"}}, ""},
      {"no ALPN", {"a.test", {}}, "a.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hello = MakeClientHello(c.options);
    for (const std::size_t piece : {hello.size(), std::size_t(1), std::size_t(7)}) {
      SCOPED_TRACE(piece);
      TClientHelloCollector collector;
      TClientHelloStatus status = TClientHelloStatus::NeedMore;
      for (std::size_t at = 0; at < hello.size(); at += piece) {
        ASSERT_EQ(status, TClientHelloStatus::NeedMore) << "complete early at " << at;
        status = collector.Add(std::string_view(hello).substr(at, piece));
      }
      ASSERT_EQ(status, TClientHelloStatus::Complete);
      EXPECT_EQ(collector.Bytes(), hello);
      EXPECT_EQ(collector.Hello().serverName, c.serverName);
      EXPECT_EQ(collector.Hello().alpn, c.options.Alpn);
    }
  }
}

// What a hello offers to resume is read as a session id; the TLS 1.3 identities are read too,
// through the interception tests that resume.
TEST(ClientHelloTest, ReadsTheOfferedSessionId) {
  // After the record and handshake headers, the version and the random: the id's length.
  constexpr std::size_t kIdAt = 5 + 4 + 2 + 32;
  const std::string compatible = MakeClientHello({"a.test", {}});
  TClientHelloCollector withId;
  ASSERT_EQ(withId.Add(compatible), TClientHelloStatus::Complete);
  // A client that can speak TLS 1.3 sends an id of 32 bytes in any case.
  ASSERT_EQ(std::uint8_t(compatible[kIdAt]), 32);
  EXPECT_EQ(withId.Hello().offeredSessions,
            std::vector<std::string>{compatible.substr(kIdAt + 1, 32)});

  TClientHelloCollector withoutId;
  ASSERT_EQ(withoutId.Add(MakeClientHello({"a.test", {}, TLS1_2_VERSION})),
            TClientHelloStatus::Complete);
  EXPECT_TRUE(withoutId.Hello().offeredSessions.empty());
}

TEST(ClientHelloTest, AHelloSplitOverRecordsIsJoined) {
  const std::string hello = MakeClientHello({"split.test", {"h2"}});
  const std::string handshake = hello.substr(5);
  const std::string split = TlsRecord(22, handshake.substr(0, 3)) +
                            TlsRecord(22, handshake.substr(3, 40)) +
                            TlsRecord(22, handshake.substr(43));
  TClientHelloCollector collector;
  ASSERT_EQ(collector.Add(split), TClientHelloStatus::Complete);
  EXPECT_EQ(collector.Hello().serverName, "split.test");
}

TEST(ClientHelloTest, BadInputEndsCollection) {
  const std::string hello = MakeClientHello({"a.test", {}});
  std::string badName = hello;
  const std::size_t name = badName.find("a.test");
  badName[name + 1] = ' ';
  std::string huge;
  const std::string bigBody(70 * 1024, 'x');
  const std::string handshake = HandshakeHeader(bigBody.size()) + bigBody;
  for (std::size_t at = 0; at < handshake.size(); at += 16384) {
    huge += TlsRecord(22, handshake.substr(at, 16384));
  }
  struct Case {
    const char* name;
    std::string bytes;
    TClientHelloStatus status;
  };
  const Case cases[] = {
      {"HTTP", "GET / HTTP/1.1\r\n", TClientHelloStatus::NotTls},
      {"an alert record", TlsRecord(21, "\x02\x28"), TClientHelloStatus::NotTls},
      {"an alert inside the hello",
       TlsRecord(22, HandshakeHeader(100) + "ab") + TlsRecord(21, "\x02\x28"),
       TClientHelloStatus::Malformed},
      {"not a ClientHello", TlsRecord(22, HandshakeHeader(0).replace(0, 1, "\x02")),
       TClientHelloStatus::Malformed},
      {"a truncated body", TlsRecord(22, HandshakeHeader(2) + "\x03\x03"),
       TClientHelloStatus::Malformed},
      {"a bad server name", badName, TClientHelloStatus::Malformed},
      {"over 64 KiB", huge, TClientHelloStatus::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TClientHelloCollector collector;
    EXPECT_EQ(collector.Add(c.bytes), c.status);
    EXPECT_EQ(collector.Add("more"), c.status);  // the answer stays
  }
}

}  // namespace
}  // namespace veq::test
