#include "rules/url/ip_address.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(IpAddressTest, IPv4) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"1.2.3.4", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"192.168.001.010", true},  // digits only, value counts
      {" 10.0.0.1 ", true},       // blanks around a number
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"256.1.1.1", false},
      {"1.2.3.256", false},
      {"+1.2.3.4", false},
      {"1.2.3.-4", false},
      {"1..3.4", false},
      {"1.2.3.", false},
      {"1.2.3.4a", false},
      {"a.b.c.d", false},
      {"99999999999999999999.1.1.1", false},
      {"", false},
      {"::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIPv4(c.text), c.valid);
    EXPECT_EQ(IsIP(c.text), c.valid || IsIPv6(c.text));
  }
}

TEST(IpAddressTest, IPv6) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"::", true},
      {"::1", true},
      {"fe80::1", true},
      {"2001:db8:0:0:0:0:0:1", true},
      {"2001:DB8::ff00:42:8329", true},
      {"fe80::1%2", true},   // numeric zone
      {"1:2", true},         // a group before the last one suffices
      {"2001:db8::", true},  // a trailing gap closes the address
      {"1:2:3:4:5:6:7::", true},
      {"1:2:3:4:5:6:7:8", true},
      {"000000001::1", true},  // any number of digits, value at most FFFF
      {"1:", false},           // ends in a single ":"
      {"1:2:", false},
      {"1::2::3", false},  // two gaps
      {":::", false},
      {"1:::", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7:8::", false},
      {"::ffff:1.2.3.4", false},  // embedded IPv4 notation
      {"fe80::1%eth0", false},
      {"10000::1", false},
      {"g::1", false},
      {"1", false},
      {"", false},
      {"example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIPv6(c.text), c.valid);
    EXPECT_EQ(IsIP(c.text), c.valid);
  }
}

}  // namespace
}  // namespace veq
