// The same texts through every IP-address test and every cut of a host to its registrable
// domain, side by side: the grammars differ on purpose, and this table pins where.

#include <gtest/gtest.h>

#include "rules/url/domain_utils.h"
#include "rules/url/ip_address.h"
#include "rules/url/url_utils.h"
#include "tests/rules/url/scoped_suffix_list.h"

namespace veq {
namespace {

TEST(HostGrammarsTest, EveryAddressTestAndDomainCutSideBySide) {
  const test::ScopedSuffixList list("com\norg\nuk\nco.uk\nus\nma.us\nk12.ma.us\npvt.k12.ma.us\n");
  const struct {
    const char* text;
    bool ipv4;                      // IsIPv4
    bool ipv6;                      // IsIPv6
    bool ip;                        // IsIP
    bool ipAddress;                 // IsIpAddress
    const char* baseDomain;         // TDomainUtils::GetBaseDomain
    const char* registrableDomain;  // GetRegistrableDomain with the ExtractTld suffix
    const char* parsedDomain;       // TURLUtils::ParseHost(...).domain, as Parse cuts its host
  } cases[] = {
      {"1.2.3.4", true, false, true, true, "3.4", "3.4", ""},
      {"01.2.3.4", true, false, true, false, "3.4", "3.4", ""},
      {"1.2.3.4 ", true, false, true, false, "3.4 ", "3.4 ", ""},
      {" 1.2.3.4\t", true, false, true, false, "3.4\t", "3.4\t", ""},
      {"256.1.1.1", false, false, false, false, "1.1", "1.1", "1.1"},
      {"::1", false, true, true, true, "::1", "", ""},
      {"1:2:3:4:5:6:7:8", false, true, true, true, "1:2:3:4:5:6:7:8", "", ""},
      {"1:2", false, true, true, false, "1:2", "", ""},
      {"1::", false, true, true, true, "1::", "", ""},
      {"1:2:", false, false, false, false, "1:2:", "", ""},
      {"000000001::1", false, true, true, false, "000000001::1", "", ""},
      {"fe80::1%2", false, true, true, true, "fe80::1%2", "", ""},
      {"fe80::1%eth0", false, false, false, true, "fe80::1%eth0", "", ""},
      {"::ffff:1.2.3.4", false, false, false, true, "3.4", "3.4", "3.4"},
      {"[::1]", false, false, false, false, "[::1]", "", ""},
      {"example.com", false, false, false, false, "example.com", "example.com", "example.com"},
      {"cafe.be", false, false, false, false, "cafe.be", "cafe.be", "cafe.be"},
      {"www.example.co.uk", false, false, false, false, "example.co.uk", "example.co.uk",
       "example.co.uk"},
      {"co.uk", false, false, false, false, "co.uk", "", ""},
      {"k12.ma.us", false, false, false, false, "k12.ma.us", "", ""},
      {"school.k12.ma.us", false, false, false, false, "school.k12.ma.us", "school.k12.ma.us",
       "school.k12.ma.us"},
      // The label count cuts through a suffix of four labels.
      {"a.school.pvt.k12.ma.us", false, false, false, false, "pvt.k12.ma.us",
       "school.pvt.k12.ma.us", "school.pvt.k12.ma.us"},
      {"localhost", false, false, false, false, "localhost", "", ""},
      // No suffix for a trailing dot: Parse keeps no domain.
      {"example.com.", false, false, false, false, "com.", "com.", ""},
      {"", false, false, false, false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("«") + c.text + "»");
    EXPECT_EQ(IsIPv4(c.text), c.ipv4);
    EXPECT_EQ(IsIPv6(c.text), c.ipv6);
    EXPECT_EQ(IsIP(c.text), c.ip);
    EXPECT_EQ(IsIpAddress(c.text), c.ipAddress);
    EXPECT_EQ(TDomainUtils::GetBaseDomain(c.text), c.baseDomain);
    EXPECT_EQ(GetRegistrableDomain(c.text, TDomainUtils::ExtractTld(c.text)), c.registrableDomain);
    const TURLParseResult parsed = TURLUtils::ParseHost(c.text);
    EXPECT_EQ(parsed.isIP, c.ip);
    EXPECT_EQ(parsed.domain, c.parsedDomain);
  }
}

}  // namespace
}  // namespace veq
