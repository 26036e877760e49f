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
      {"\t10.0.0.1", true},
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
    // IsIP also takes IPv6, so a row refused here can still pass it: "::1" has valid false, yet
    // IsIP must return true.
    EXPECT_EQ(IsIP(c.text), c.valid || IsIPv6(c.text));
  }
}

// Without a gap, fewer than eight groups still pass, as "1:2" does. A gap stands for at least one
// group, so seven groups and a gap are valid while eight and a gap are not.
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

// Takes what IsIPv6 refuses, an embedded IPv4 tail and a named zone, but wants eight groups or a
// gap, and no blanks or leading zeros in an IPv4 part.
TEST(IpAddressTest, IsIpAddress) {
  const struct {
    const char* text;
    bool address;
  } cases[] = {
      {"0.0.0.0", true},
      {"10.0.0.1", true},
      {"255.255.255.255", true},
      {"192.168.100.199", true},
      {"01.1.1.1", false},
      {"256.1.1.1", false},
      {"1.1.1", false},
      {"1.1.1.1.1", false},
      {" 1.1.1.1", false},
      {"1.1.1.1\n", false},
      {"::", true},
      {"::1", true},
      {"2001:db8::1", true},
      {"2001:DB8:0:0:8:800:200C:417A", true},
      {"1:2:3:4:5:6:7::", true},
      {"::2:3:4:5:6:7:8", true},
      {"::ffff:192.0.2.1", true},
      {"64:ff9b::192.0.2.33", true},
      {"fe80::1%eth0", true},
      {"fe80::1%25", true},
      {"fe80::1%", false},
      {"fe80::1%eth-0", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7", false},
      {"1::2::3", false},
      {"12345::", false},
      {"::ffff:01.2.3.4", false},
      {"g::1", false},
      {"[::1]", false},
      {"example.org", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIpAddress(c.text), c.address);
  }
}

}  // namespace
}  // namespace veq
