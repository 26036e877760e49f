// Which address literals count as private.

#include "core/service/private_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace veq {
namespace {

TEST(PrivateAddressTest, Table) {
  struct Case {
    const char* address;
    bool isPrivate;
  };
  // The rows sit on both sides of the range ends: 172.16 and 172.31 are private, 172.15 and 172.32
  // are not, and likewise febf is in while fec0 is out. A host name, an empty text and an address
  // of three parts give false.
  const std::vector<Case> cases = {
      {"10.0.0.1", true},     {"127.0.0.1", true},
      {"172.16.0.1", true},   {"172.31.255.255", true},
      {"172.32.0.1", false},  {"172.15.255.255", false},
      {"192.168.1.1", true},  {"192.169.1.1", false},
      {"169.254.0.5", true},  {"8.8.8.8", false},
      {"::1", true},          {"0:0:0:0:0:0:0:1", false},
      {"fc00::1", true},      {"fd12:3456::1", true},
      {"fe80::1", true},      {"febf::1", true},
      {"fec0::1", false},     {"2001:db8::1", false},
      {"example.org", false}, {"", false},
      {"10.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsPrivateAddress(c.address), c.isPrivate);
  }
}

}  // namespace
}  // namespace veq
