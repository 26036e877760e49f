// The transparent table's script: which driver rules become pass matches or redirect an address
// for every program, and the fixed parts
// (the divert mark, its listeners, the redirect, the QUIC reject).

#include "kit/network/transparent_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace veq::kit {
namespace {

// The family follows from a colon in the address, and the mask is parsed in that same family.
// Whatever isn't given stays zero: no mask leaves an all-zero mask, and a null address leaves a
// zero address marked IPv4.
NF_RULE_EX Record(std::uint32_t flag, const char* address, const char* mask = nullptr) {
  NF_RULE_EX rule{};
  rule.filteringFlag = flag;
  const bool v6 = address != nullptr && std::strchr(address, ':') != nullptr;
  rule.ip_family = v6 ? NF_AF_INET6 : NF_AF_INET;
  if (address != nullptr) inet_pton(v6 ? AF_INET6 : AF_INET, address, rule.remoteIpAddress);
  if (mask != nullptr) inet_pton(v6 ? AF_INET6 : AF_INET, mask, rule.remoteIpAddressMask);
  return rule;
}

// One rule goes in, so the address lines that come out can be traced to it.
std::string ScriptWith(const NF_RULE_EX& rule) {
  return TransparentTableScript({"velmora", 7861, {}, {rule}});
}

// The script's lines that match an address, and what each does.
std::string AddressLines(const std::string& script) {
  std::string lines;
  for (std::size_t start = 0; start < script.size();) {
    const std::size_t end = script.find('\n', start);
    const std::string line = script.substr(start, end - start);
    if (line.find(" daddr & ") != std::string::npos) lines += line + "\n";
    // Needed before the increment: npos + 1 wraps to 0 and the loop would start over. A last line
    // without a newline has already been taken whole by then.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(TransparentTableTest, PassRecordsWithAnAddressReturn) {
  NF_RULE_EX withPort = Record(NF_PASS, "192.0.2.7");
  // The record holds the port in network byte order; the script must print it back as 8080.
  withPort.remotePort = htons(8080);
  NF_RULE_EX tcp = Record(NF_PASS, "10.0.0.0", "255.0.0.0");
  // Neither field adds text to the expected line: the chain sits on the output hook and its
  // redirect takes TCP alone.
  tcp.protocol = NF_IPPROTO_TCP;
  tcp.direction = NF_DIRECTION_OUT;
  NF_RULE_EX transparentOnly = Record(NF_PASS, "10.0.0.0", "255.0.0.0");
  transparentOnly.origin = NF_ORIGIN_TRANSPARENT;
  const struct {
    const char* name;
    NF_RULE_EX rule;
    std::string line;  // empty: no pass match
  } cases[] = {
      {"range under its mask", Record(NF_PASS, "10.1.2.3", "255.0.0.0"),
       "ip daddr & 255.0.0.0 == 10.0.0.0 return"},
      {"zero mask: the whole address", Record(NF_PASS, "127.0.0.1"),
       "ip daddr & 255.255.255.255 == 127.0.0.1 return"},
      {"IPv6 prefix", Record(NF_PASS, "fe80::", "ffc0::"), "ip6 daddr & ffc0:: == fe80:: return"},
      {"IPv6 whole address", Record(NF_PASS, "::1"),
       "ip6 daddr & ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff == ::1 return"},
      {"remote port", withPort, "ip daddr & 255.255.255.255 == 192.0.2.7 tcp dport 8080 return"},
      {"TCP and outgoing", tcp, "ip daddr & 255.0.0.0 == 10.0.0.0 return"},
      {"redirected connections only", transparentOnly, "ip daddr & 255.0.0.0 == 10.0.0.0 return"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The four spaces in front and the newline behind pin the whole line, so an extra condition or
    // a different verdict fails the test.
    EXPECT_NE(ScriptWith(row.rule).find("    " + row.line + "\n"), std::string::npos)
        << ScriptWith(row.rule);
  }
}

// A return line exempts an address for whichever program dials it, so a record narrower than that
// must not produce one. The process and explicit-proxy records would exempt too much, the UDP one
// has no bearing on a TCP redirect, and without a family there is no choosing between ip and ip6.
TEST(TransparentTableTest, OtherRecordsAreNoPassMatch) {
  NF_RULE_EX udp = Record(NF_PASS, "10.0.0.0", "255.0.0.0");
  udp.protocol = NF_IPPROTO_UDP;
  NF_RULE_EX process = Record(NF_PASS, "10.0.0.0", "255.0.0.0");
  // One non-zero character is enough to make this a program's record; the rest of the name is zero
  // from Record.
  process.processName[0] = u'/';
  NF_RULE_EX anyFamily = Record(NF_PASS, "10.0.0.0", "255.0.0.0");
  anyFamily.ip_family = 0;
  NF_RULE_EX explicitOnly = Record(NF_PASS, "10.0.0.0", "255.0.0.0");
  explicitOnly.origin = NF_ORIGIN_EXPLICIT_PROXY;
  const struct {
    const char* name;
    NF_RULE_EX rule;
  } cases[] = {
      {"no address", Record(NF_PASS, nullptr)},
      {"UDP only", udp},
      {"a process", process},
      {"no family", anyFamily},
      {"the explicit proxy's only", explicitOnly},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Stricter than looking for a missing return: a redirect for the address would show up here as
    // well.
    EXPECT_EQ(AddressLines(ScriptWith(row.rule)), "") << ScriptWith(row.rule);
  }
}

// A record without a program that takes an address (the local server's) takes it from every
// program: its connections there are redirected whatever their mark, but the kit's own and those
// to the machine's own addresses. A program's record is the program's judgement.
TEST(TransparentTableTest, RecordsOfEveryProgramOnAnAddressRedirectItWhateverTheMark) {
  NF_RULE_EX process = Record(NF_REPORT, "192.0.2.1");
  process.processName[0] = u'/';
  NF_RULE_EX explicitOnly = Record(NF_REPORT, "192.0.2.1");
  explicitOnly.origin = NF_ORIGIN_EXPLICIT_PROXY;
  const struct {
    const char* name;
    NF_RULE_EX rule;
    std::string lines;
  } cases[] = {
      {"report flag (the local server)", Record(NF_REPORT, "192.0.2.1"),
       "    ip daddr & 255.255.255.255 == 192.0.2.1 meta mark != 0x7e55 fib daddr type != local "
       "meta l4proto tcp redirect to :7861\n"},
      {"filter flag on a range", Record(NF_FILTER_AND_REPORT, "10.0.0.0", "255.0.0.0"),
       "    ip daddr & 255.0.0.0 == 10.0.0.0 meta mark != 0x7e55 fib daddr type != local "
       "meta l4proto tcp redirect to :7861\n"},
      {"a program's", process, ""},
      {"the explicit proxy's only", explicitOnly, ""},
  };
  // The position matters as much as the text. The address redirects must stand directly before the
  // line that returns connections without mark 0x7e56, since after it an unmarked connection would
  // already have left the chain. Rows that expect no lines stop before this check.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string script = ScriptWith(row.rule);
    EXPECT_EQ(AddressLines(script), row.lines) << script;
    if (row.lines.empty()) continue;
    EXPECT_NE(script.find(row.lines + "    meta mark != 0x7e56 return\n"), std::string::npos)
        << script;
  }
}

// Naming the table first creates it if it is absent, so the delete that follows succeeds on a
// first load as well as on a reload; the definition then starts from an empty table.
TEST(TransparentTableTest, ScriptReplacesTheTableWithTheFixedParts) {
  TTransparentTable table{"velmora", 7861, {}, {}};
  // The listeners' port 7860 differs from the redirect port 7861, so a mix-up of the two in the
  // script would be caught.
  table.listeners.emplace_back(*TIpAddress::Parse("127.0.0.1"), 7860);
  table.listeners.emplace_back(*TIpAddress::Parse("::1"), 7860);
  const std::string script = TransparentTableScript(table);
  const char* expected[] = {
      "table inet veq_velmora\ndelete table inet veq_velmora\ntable inet veq_velmora {\n",
      "type nat hook output priority -199; policy accept;",
      "    meta mark != 0x7e56 return\n",
      "    fib daddr type local return\n",
      "    ip daddr 127.0.0.1 tcp dport 7860 return\n",
      "    ip6 daddr ::1 tcp dport 7860 return\n",
      "    meta l4proto tcp redirect to :7861\n",
      "type filter hook output priority 0; policy accept;",
      "    meta mark 0x7e56 udp dport { 80, 443 } reject\n",
  };
  // Finds the parts one by one, which says nothing of their order; the comparisons below cover
  // that.
  for (const char* part : expected) {
    SCOPED_TRACE(part);
    EXPECT_NE(script.find(part), std::string::npos) << script;
  }
  // The returns come before the redirect.
  EXPECT_LT(script.find("meta mark"), script.find("redirect to"));
  // find gives the first occurrence, and this table has no rules that could put an address
  // redirect ahead of the general one.
  EXPECT_LT(script.find("fib daddr"), script.find("redirect to"));
  // Removal is the same create-then-delete pair that opens the full script, so it also works when
  // the table is not there.
  EXPECT_EQ(RemoveTableScript("velmora"),
            "table inet veq_velmora\ndelete table inet veq_velmora\n");
}

// The name becomes part of the script's text, where a space, semicolon or newline would end the
// name and start something else, as "x;flush ruleset" shows. Empty names, hyphens and dots are
// refused too, by an exception and not by altering the name. Letters of both cases, digits and
// underscores pass through unchanged behind the prefix.
TEST(TransparentTableTest, DriverNamesNftablesCouldMisreadAreRefused) {
  for (const char* name : {"", "a b", "x;flush ruleset", "velmora\n", "a-b", "na.me"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TransparentTableName(name), std::invalid_argument);
  }
  EXPECT_EQ(TransparentTableName("Velmora_2"), "veq_Velmora_2");
}

}  // namespace
}  // namespace veq::kit
