// The name a redirected client asks for, read from its first bytes: a TLS server name or an HTTP
// Host, whole or still coming, and nothing for other protocols or bad names.

#include "kit/network/sent_name.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/protocol/client_hello_maker.h"

namespace veq::test {
namespace {

using kit::TSentNameStatus;

// One table drives kit::SentName, and both status and name are compared, so a result other than
// Found must also leave the name empty. The limit goes into each call and sizes the oversized row
// too: 16 bytes of request line, 3 of "X: " and 16384 letters make 16403, so the answer is None
// although the head has not ended.
constexpr std::size_t kLimit = 16384;

TEST(SentNameTest, ReadsTheHostOrServerNameTheClientSent) {
  // Mixed case on purpose: the row that sends it whole expects lower case, and another row sends
  // its first half.
  const std::string hello = MakeClientHello({"Www.Example.TEST", {}, 0});
  const struct Case {
    const char* name;
    // A std::string because input may hold zero bytes; the handshake row passes its length, 9, or
    // the literal would end after 3.
    std::string bytes;
    TSentNameStatus status;
    // Without port, brackets or blanks: "[2001:DB8::1]:80" gives "2001:db8::1".
    const char* found;
  } cases[] = {
      {"a head's Host", "GET / HTTP/1.1\r\nAccept: */*\r\nHost: Dual.Test\r\n\r\n",
       TSentNameStatus::Found, "dual.test"},
      {"with its port and blanks", "GET /x HTTP/1.1\r\nhost:\t dual.test:8080 \r\n\r\n",
       TSentNameStatus::Found, "dual.test"},
      {"an IPv6 literal", "GET / HTTP/1.0\r\nHost: [2001:DB8::1]:80\r\n\r\n",
       TSentNameStatus::Found, "2001:db8::1"},
      {"a head still coming", "GET / HTTP/1.1\r\nHost: dual.test\r\n", TSentNameStatus::NeedMore,
       ""},
      {"a method still coming", "GE", TSentNameStatus::NeedMore, ""},
      {"nothing yet", "", TSentNameStatus::NeedMore, ""},
      {"a head without Host", "GET / HTTP/1.0\r\n\r\n", TSentNameStatus::None, ""},
      {"a bad name", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", TSentNameStatus::None, ""},
      {"an unclosed bracket", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", TSentNameStatus::None, ""},
      {"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", TSentNameStatus::None, ""},
      {"a head past the limit", "GET / HTTP/1.1\r\nX: " + std::string(kLimit, 'a'),
       TSentNameStatus::None, ""},
      {"a TLS hello's server name", hello, TSentNameStatus::Found, "www.example.test"},
      {"half a hello", hello.substr(0, hello.size() / 2), TSentNameStatus::NeedMore, ""},
      {"a hello without one", MakeClientHello({"", {}, 0}), TSentNameStatus::None, ""},
      {"another handshake message", std::string("\x16\x03\x01\x00\x04\x02\x00\x00\x00", 9),
       TSentNameStatus::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::TSentName sent = kit::SentName(c.bytes, kLimit);
    // EXPECT rather than ASSERT, so a failing row does not stop the later ones.
    EXPECT_EQ(sent.status, c.status);
    EXPECT_EQ(sent.name, c.found);
  }
}

}  // namespace
}  // namespace veq::test
