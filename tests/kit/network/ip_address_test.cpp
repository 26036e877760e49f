#include "kit/network/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace veq::kit {
namespace {

TEST(AddressRangeTest, ParsesAndMatches) {
  struct Case {
    const char* range;
    const char* address;
    bool contained;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},    {"10.0.0.0/8", "11.0.0.0", false},
      {"172.16.0.0/12", "172.31.9.9", true}, {"172.16.0.0/12", "172.32.0.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},    {"192.0.2.1", "192.0.2.1", true},
      {"192.0.2.1", "192.0.2.2", false},     {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},       {"10.0.0.0/8", "::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.address);
    const auto range = TAddressRange::Parse(c.range);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->Contains(*TIpAddress::Parse(c.address)), c.contained);
  }
  for (const char* bad : {"", "10.0.0.0/", "10.0.0.0/x", "::/129", "host/8", "10.0.0.0/8/8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TAddressRange::Parse(bad).has_value());
  }
}

TEST(IpAddressTest, SocketAddressBlobsRoundTrip) {
  for (const char* text : {"127.0.0.1", "::1", "2001:db8::7"}) {
    SCOPED_TRACE(text);
    const TIpAddress address = *TIpAddress::Parse(text);
    std::uint8_t blob[NF_MAX_ADDRESS_LENGTH];
    WriteSocketAddress(address, 8443, blob);
    EXPECT_EQ(blob[NF_SOCKADDR_PORT_OFFSET], 8443 >> 8);
    const auto read = ReadSocketAddress(blob);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first, address);
    EXPECT_EQ(read->first.ToString(), text);
    EXPECT_EQ(read->second, 8443);
  }
  std::uint8_t unknown[NF_MAX_ADDRESS_LENGTH] = {9};
  EXPECT_FALSE(ReadSocketAddress(unknown).has_value());
  EXPECT_EQ(TIpAddress::Parse("::ffff:10.1.2.3")->Unmapped(), *TIpAddress::Parse("10.1.2.3"));
}

TEST(IpAddressTest, SystemSocketAddressesRead) {
  for (const char* text : {"127.0.0.1", "::1", "2001:db8::7"}) {
    SCOPED_TRACE(text);
    const TIpAddress address = *TIpAddress::Parse(text);
    sockaddr_storage system{};
    if (address.IsV4()) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(system);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(8443);
      inet_pton(AF_INET, text, &v4.sin_addr);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(system);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(8443);
      inet_pton(AF_INET6, text, &v6.sin6_addr);
    }
    const auto read = ReadSocketAddress(system);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first, address);
    EXPECT_EQ(read->second, 8443);
  }
  sockaddr_storage local{};
  local.ss_family = AF_UNIX;
  EXPECT_FALSE(ReadSocketAddress(local).has_value());
}

}  // namespace
}  // namespace veq::kit
