#include "core/ip_utils.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace veq {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IPUtilsTest, IsValidIPv4) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"1.2.3.4", true},
      {"255.255.255.255", true},
      {"0.0.0.0", true},
      {"010.1.1.1", true},  // a leading zero is allowed
      {"001.002.003.004", true},
      {"256.1.1.1", false},
      {"1.2.3.300", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {" 1.2.3.4", false},
      {"1.2.3.4 ", false},
      {"1.2.3.4\n", false},
      {"1.2.3.4\r\n", false},
      {"\n1.2.3.4", false},
      {"1.2.3.4\n5.6.7.8", false},
      {"1..2.3", false},
      {"a.b.c.d", false},
      {"", false},
      {std::string("1.2.3.4\0", 8), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(TIPUtils::IsValidIPv4(c.text), c.valid);
  }
}

TEST(IPUtilsTest, IsValidIPv6) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"::", true},
      {"::1", true},
      {"fe80::1", true},
      {"2001:db8:0:0:0:0:0:1", true},
      {"::ffff:1.2.3.4", true},
      {"::ffff:0A00:0001", true},
      {"1.2.3.4", false},
      {"gggg::", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"::1\n", false},
      {" ::1", false},
      {"", false},
      {std::string("::1\0junk", 8), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(TIPUtils::IsValidIPv6(c.text), c.valid);
  }
}

TEST(IPUtilsTest, IPv4ToBytes) {
  const struct {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"192.168.0.1", {192, 168, 0, 1}},
      {"010.0.0.1", {10, 0, 0, 1}},  // by hand: the system's parser refuses "010"
      {"255.255.255.255", {255, 255, 255, 255}},
      {"1.2.3", {0, 0, 0, 0}},
      {"1.2.3.4\n", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TIPUtils::IPv4ToBytes(c.text), c.bytes);
  }
}

TEST(IPUtilsTest, IPv6ToBytes) {
  Bytes loopback(16, 0);
  loopback[15] = 1;
  EXPECT_EQ(TIPUtils::IPv6ToBytes("::1"), loopback);
  EXPECT_EQ(TIPUtils::IPv6ToBytes("not an address"), Bytes(16, 0));
  EXPECT_EQ(TIPUtils::IPv6ToBytes(""), Bytes(16, 0));
  const Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1};
  EXPECT_EQ(TIPUtils::IPv6ToBytes(TIPUtils::IPv4ToIPv6Mapped("192.0.2.1")), mapped);
}

TEST(IPUtilsTest, IPv4ToIPv6Mapped) {
  const struct {
    const char* text;
    const char* mapped;
  } cases[] = {
      {"192.168.0.1", "::ffff:C0A8:0001"},
      {"10.0.0.1", "::ffff:0A00:0001"},
      {"255.255.255.255", "::ffff:FFFF:FFFF"},
      {"0.0.0.0", "::ffff:0000:0000"},
      {"1.2.3", ""},
      {"::1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TIPUtils::IPv4ToIPv6Mapped(c.text), c.mapped);
  }
}

TEST(IPUtilsTest, BytesToText) {
  EXPECT_EQ(TIPUtils::BytesToIPv4(Bytes{192, 0, 2, 200}), "192.0.2.200");
  EXPECT_EQ(TIPUtils::BytesToIPv4(Bytes{1, 2, 3, 4, 5}), "1.2.3.4");
  EXPECT_EQ(TIPUtils::BytesToIPv4(Bytes{1, 2, 3}), "");
  EXPECT_EQ(TIPUtils::BytesToIPv6(Bytes(16, 0)), "::");
  EXPECT_EQ(TIPUtils::BytesToIPv6(TIPUtils::IPv6ToBytes("2001:db8::1")), "2001:db8::1");
  EXPECT_EQ(TIPUtils::BytesToIPv6(Bytes(15, 0)), "");
  EXPECT_EQ(TIPUtils::BytesToIPv6(Bytes{}), "");
}

TEST(IPUtilsTest, SetIPv6MaskFromPrefix) {
  const struct {
    int prefix;
    Bytes mask;
  } cases[] = {
      {10, {0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {128, Bytes(16, 0xFF)},
      {0, Bytes(16, 0)},
      {7, {0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {127,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFE}},
      {129, Bytes(16, 0xFF)},  // never written past the mask
      {500, Bytes(16, 0xFF)},
      {-3, Bytes(16, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    Bytes mask(16, 0x5A);  // cleared first
    TIPUtils::SetIPv6MaskFromPrefix(c.prefix, mask);
    EXPECT_EQ(mask, c.mask);
  }
  Bytes small(2, 0);
  TIPUtils::SetIPv6MaskFromPrefix(20, small);
  EXPECT_EQ(small, (Bytes{0xFF, 0xFF}));
}

bool CanOpen(int family) {
  const int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(IPUtilsTest, GetAvailablePort) {
  EXPECT_EQ(TIPUtils::GetAvailablePort(TIPUtils::kFamilyIPv4, IPPROTO_TCP, 0), 0);
  EXPECT_EQ(TIPUtils::GetAvailablePort(TIPUtils::kFamilyIPv4, IPPROTO_TCP, -1), 0);
  EXPECT_EQ(TIPUtils::GetAvailablePort(AF_INET6, IPPROTO_TCP, 3), 0);  // the system's value
  EXPECT_EQ(TIPUtils::GetAvailablePort(TIPUtils::kFamilyIPv4, IPPROTO_UDP, 3), 0);
  EXPECT_NE(TIPUtils::GetAvailablePort(TIPUtils::kFamilyIPv4, IPPROTO_TCP, 3), 0);
  if (CanOpen(AF_INET6)) {
    EXPECT_NE(TIPUtils::GetAvailablePort(TIPUtils::kFamilyIPv6, IPPROTO_TCP, 3), 0);
  }
}

}  // namespace
}  // namespace veq
