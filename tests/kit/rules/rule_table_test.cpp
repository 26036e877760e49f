#include "kit/rules/rule_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace veq::kit {
namespace {

std::array<std::uint8_t, 16> Address(const char* text) {
  std::array<std::uint8_t, 16> bytes{};
  if (std::strchr(text, ':') != nullptr) {
    inet_pton(AF_INET6, text, bytes.data());
  } else {
    inet_pton(AF_INET, text, bytes.data());
  }
  return bytes;
}

// A record built field by field; unset fields stay zero.
struct RuleSpec {
  std::uint32_t flag = NF_PASS;
  std::int32_t protocol = 0;
  std::uint8_t direction = 0;
  std::uint16_t port = 0;
  std::uint16_t family = 0;
  const char* address = nullptr;
  const char* mask = nullptr;
  std::string process = {};
  std::uint8_t origin = NF_ORIGIN_ANY;

  NF_RULE_EX Record() const {
    NF_RULE_EX rule;
    std::memset(&rule, 0, sizeof(rule));
    rule.filteringFlag = flag;
    rule.protocol = protocol;
    rule.direction = direction;
    rule.remotePort = htons(port);
    rule.ip_family = family;
    rule.origin = origin;
    if (address != nullptr) std::memcpy(rule.remoteIpAddress, Address(address).data(), 16);
    if (mask != nullptr) std::memcpy(rule.remoteIpAddressMask, Address(mask).data(), 16);
    std::u16string name(process.begin(), process.end());  // ASCII in these tests
    std::memcpy(reinterpret_cast<unsigned char*>(&rule) + offsetof(NF_RULE_EX, processName),
                name.data(), name.size() * sizeof(char16_t));
    return rule;
  }
};

TRuleConnection Connection(const char* remote, std::uint16_t port,
                           const char* path = "/usr/bin/app",
                           std::int32_t protocol = NF_IPPROTO_TCP) {
  TRuleConnection c;
  c.protocol = protocol;
  c.direction = NF_DIRECTION_OUT;
  c.family = std::strchr(remote, ':') != nullptr ? NF_AF_INET6 : NF_AF_INET;
  c.remotePort = port;
  c.remoteAddress = Address(remote);
  c.processPath = path;
  return c;
}

TEST(RuleTableTest, FirstMatchFromTheHeadGivesTheFlag) {
  test::TempDir dir;
  const std::string script = dir.Path() + "chromium";
  std::ofstream(script) << "#!/bin/sh\nexec /usr/lib/chromium/chromium \"$@\"\n";
  const std::string elf = dir.Path() + "elfprog";
  std::ofstream(elf) << std::string(
      "\x7f"
      "ELF\x02\x01\x01",
      7);

  const RuleSpec filterAll{.flag = NF_FILTER_AND_REPORT};
  const struct {
    const char* what;
    std::vector<RuleSpec> rules;  // head first
    TRuleConnection connection;
    std::uint32_t flag;
  } cases[] = {
      {"no rules", {}, Connection("93.184.216.34", 443), NF_PASS},
      {"a record of zeros takes everything",
       {filterAll},
       Connection("93.184.216.34", 443),
       NF_FILTER_AND_REPORT},
      {"protocol", {{.flag = 1, .protocol = NF_IPPROTO_UDP}}, Connection("1.1.1.1", 443), NF_PASS},
      {"protocol equal",
       {{.flag = 1, .protocol = NF_IPPROTO_UDP}},
       Connection("1.1.1.1", 443, "/a", NF_IPPROTO_UDP),
       NF_BLOCK},
      {"direction",
       {{.flag = 16, .direction = NF_DIRECTION_OUT}},
       Connection("1.1.1.1", 80),
       NF_REPORT},
      {"port equal", {{.flag = 1, .port = 443}}, Connection("1.1.1.1", 443), NF_BLOCK},
      {"port other", {{.flag = 1, .port = 443}}, Connection("1.1.1.1", 80), NF_PASS},
      {"family other", {{.flag = 1, .family = NF_AF_INET6}}, Connection("1.1.1.1", 80), NF_PASS},
      {"family equal",
       {{.flag = 1, .family = NF_AF_INET6}},
       Connection("2001:db8::1", 80),
       NF_BLOCK},
      {"zero mask means exact",
       {{.flag = 16, .family = NF_AF_INET, .address = "127.0.0.1"}, filterAll},
       Connection("127.0.0.1", 8080),
       NF_REPORT},
      {"zero mask is no wildcard",
       {{.flag = 16, .family = NF_AF_INET, .address = "127.0.0.1"}, filterAll},
       Connection("127.0.0.2", 8080),
       NF_FILTER_AND_REPORT},
      {"under an IPv4 mask",
       {{.flag = 0, .family = NF_AF_INET, .address = "10.0.0.0", .mask = "255.0.0.0"}, filterAll},
       Connection("10.200.3.4", 443),
       NF_PASS},
      {"outside an IPv4 mask",
       {{.flag = 1, .family = NF_AF_INET, .address = "10.0.0.0", .mask = "255.0.0.0"}},
       Connection("11.0.0.1", 443),
       NF_PASS},
      {"multicast mask",
       {{.flag = 1, .family = NF_AF_INET, .address = "224.0.0.0", .mask = "224.0.0.0"}},
       Connection("239.1.2.3", 443),
       NF_BLOCK},
      {"under an IPv6 mask",
       {{.flag = 1, .family = NF_AF_INET6, .address = "fc00::", .mask = "fe00::"}},
       Connection("fd12:3456::1", 443),
       NF_BLOCK},
      {"outside an IPv6 mask",
       {{.flag = 1, .family = NF_AF_INET6, .address = "fc00::", .mask = "fe00::"}},
       Connection("fe80::1", 443),
       NF_PASS},
      {"IPv6 exact",
       {{.flag = 16, .family = NF_AF_INET6, .address = "::ffff:192.0.2.1"}},
       Connection("::ffff:192.0.2.1", 443),
       NF_REPORT},
      {"glob over the full path",
       {{.flag = 18, .process = "*/firefox"}},
       Connection("1.1.1.1", 443, "/usr/lib/firefox-esr/firefox"),
       NF_FILTER_AND_REPORT},
      {"glob is case-sensitive",
       {{.flag = 18, .process = "*/Firefox"}},
       Connection("1.1.1.1", 443, "/usr/lib/firefox-esr/firefox"),
       NF_PASS},
      {"glob with ?",
       {{.flag = 18, .process = "/usr/bin/cur?"}},
       Connection("1.1.1.1", 443, "/usr/bin/curl"),
       NF_FILTER_AND_REPORT},
      {"a wrapper script's path: another file of its file name is another program",
       {{.flag = 18, .process = script}},
       Connection("1.1.1.1", 443, "/usr/lib/chromium/chromium"),
       NF_PASS},
      {"plain path of an ELF program matches only itself",
       {{.flag = 18, .process = elf}},
       Connection("1.1.1.1", 443, "/other/place/elfprog"),
       NF_PASS},
      {"ELF program by its own path",
       {{.flag = 18, .process = elf}},
       Connection("1.1.1.1", 443, elf.c_str()),
       NF_FILTER_AND_REPORT},
      {"a missing file matches only its own path",
       {{.flag = 18, .process = dir.Path() + "gone"}},
       Connection("1.1.1.1", 443, "/usr/bin/gone"),
       NF_PASS},
      {"head wins",
       {{.flag = 0, .family = NF_AF_INET, .address = "127.0.0.1"},
        {.flag = 18, .process = "*/app"}},
       Connection("127.0.0.1", 80, "/usr/bin/app"),
       NF_PASS},
      {"later rules when the head does not match",
       {{.flag = 0, .family = NF_AF_INET, .address = "127.0.0.1"},
        {.flag = 18, .process = "*/app"}},
       Connection("8.8.8.8", 80, "/usr/bin/app"),
       NF_FILTER_AND_REPORT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRuleTable table;
    for (auto rule = c.rules.rbegin(); rule != c.rules.rend(); ++rule) {
      table.Add(rule->Record(), true);
    }
    EXPECT_EQ(table.FilteringFlag(c.connection), c.flag);
  }
}

// The records the core writes, head first: the user's switched-on program filtered whatever way
// it comes, the switched-off one passed when it comes through the explicit proxy, and everything
// else that comes through the explicit proxy filtered.
TEST(RuleTableTest, OriginSelectsTheRecords) {
  test::TempDir dir;
  const std::string enabled = dir.Path() + "enabled";
  const std::string disabled = dir.Path() + "disabled";
  const std::vector<RuleSpec> rules = {
      {.flag = NF_FILTER_AND_REPORT,
       .protocol = NF_IPPROTO_TCP,
       .direction = NF_DIRECTION_OUT,
       .process = enabled},
      {.flag = NF_PASS,
       .protocol = NF_IPPROTO_TCP,
       .direction = NF_DIRECTION_OUT,
       .process = disabled,
       .origin = NF_ORIGIN_EXPLICIT_PROXY},
      {.flag = NF_FILTER_AND_REPORT,
       .protocol = NF_IPPROTO_TCP,
       .direction = NF_DIRECTION_OUT,
       .origin = NF_ORIGIN_EXPLICIT_PROXY},
  };
  TRuleTable table;
  for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) table.Add(rule->Record(), true);

  const struct {
    const char* program;
    std::string path;
    std::uint32_t explicitFlag;
    std::uint32_t transparentFlag;
    bool listed;  // transparent mode sends its connections to the kit
  } cases[] = {
      {"listed and switched on", enabled, NF_FILTER_AND_REPORT, NF_FILTER_AND_REPORT, true},
      {"listed and switched off", disabled, NF_PASS, NF_PASS, false},
      {"not listed", "/usr/bin/curl", NF_FILTER_AND_REPORT, NF_PASS, false},
      {"unknown (no path)", "", NF_FILTER_AND_REPORT, NF_PASS, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TRuleConnection connection = Connection("93.184.216.34", 443, c.path.c_str());
    connection.origin = NF_ORIGIN_EXPLICIT_PROXY;
    EXPECT_EQ(table.FilteringFlag(connection), c.explicitFlag) << "explicit proxy";
    connection.origin = NF_ORIGIN_TRANSPARENT;
    EXPECT_EQ(table.FilteringFlag(connection), c.transparentFlag) << "transparent";
    EXPECT_EQ(table.IsListed(c.path), c.listed);
  }
}

// A program is listed when a rule other than a pass may take one of its redirected
// connections: a pass for all of them ends the question, one for some of them does not.
TEST(RuleTableTest, IsListedLooksForAnyRuleThatFilters) {
  const RuleSpec filterApp{.flag = NF_FILTER_AND_REPORT, .process = "/usr/bin/app"};
  const struct {
    const char* what;
    std::vector<RuleSpec> rules;  // head first
    bool listed;
  } cases[] = {
      {"no rules", {}, false},
      {"its own rule", {filterApp}, true},
      {"a glob", {{.flag = NF_REPORT, .process = "/usr/*/a?p"}}, true},
      {"another program's rule", {{.flag = NF_REPORT, .process = "/usr/bin/other"}}, false},
      {"a rule with no program", {{.flag = NF_FILTER_AND_REPORT}}, true},
      // The table diverts every program's connections there by address.
      {"a rule with no program on one address (the local server's)",
       {{.flag = NF_REPORT, .family = NF_AF_INET, .address = "192.0.2.1"}},
       false},
      {"a block", {{.flag = NF_BLOCK, .port = 25, .process = "/usr/bin/app"}}, true},
      {"passed wholly first", {{.flag = NF_PASS, .process = "/usr/bin/app"}, filterApp}, false},
      {"passed to one range first",
       {{.flag = NF_PASS, .family = NF_AF_INET, .address = "10.0.0.0", .mask = "255.0.0.0"},
        filterApp},
       true},
      {"passed on one port first", {{.flag = NF_PASS, .port = 80}, filterApp}, true},
      {"UDP only",
       {{.flag = NF_BLOCK, .protocol = NF_IPPROTO_UDP, .process = "/usr/bin/app"}},
       false},
      {"explicit proxy only",
       {{.flag = NF_FILTER_AND_REPORT, .origin = NF_ORIGIN_EXPLICIT_PROXY}},
       false},
      {"a UDP pass is no pass for TCP",
       {{.flag = NF_PASS, .protocol = NF_IPPROTO_UDP}, filterApp},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRuleTable table;
    for (auto rule = c.rules.rbegin(); rule != c.rules.rend(); ++rule) {
      table.Add(rule->Record(), true);
    }
    EXPECT_EQ(table.IsListed("/usr/bin/app"), c.listed);
  }
}

// The list the kernel judges by: each full path a rule names, listed or not, and whether every
// other program is; a pattern names no file, so one that may filter lists every other program.
TEST(RuleTableTest, ProgramListNamesFilesAndTheRest) {
  const RuleSpec filterApp{.flag = NF_FILTER_AND_REPORT, .process = "/usr/bin/app"};
  using TPaths = std::vector<std::pair<std::string, bool>>;
  const struct {
    const char* what;
    std::vector<RuleSpec> rules;  // head first
    TPaths paths;
    bool othersListed;
  } cases[] = {
      {"no rules", {}, {}, false},
      {"one program", {filterApp}, {{"/usr/bin/app", true}}, false},
      {"named twice", {filterApp, filterApp}, {{"/usr/bin/app", true}}, false},
      {"passed, then every program filtered",
       {{.flag = NF_PASS, .process = "/usr/bin/app"}, {.flag = NF_FILTER_AND_REPORT}},
       {{"/usr/bin/app", false}},
       true},
      {"a pattern that filters", {{.flag = NF_REPORT, .process = "*/app"}}, {}, true},
      {"a pattern that passes ends nothing",
       {{.flag = NF_PASS, .process = "*/app"}, {.flag = NF_FILTER_AND_REPORT}},
       {},
       true},
      {"every program passed first",
       {{.flag = NF_PASS}, {.flag = NF_REPORT, .process = "*/app"}, filterApp},
       {{"/usr/bin/app", false}},
       false},
      {"a name that is no full path names no file",
       {{.flag = NF_FILTER_AND_REPORT, .process = "app"}},
       {},
       false},
      {"the explicit proxy's alone",
       {{.flag = NF_FILTER_AND_REPORT,
         .process = "/usr/bin/app",
         .origin = NF_ORIGIN_EXPLICIT_PROXY}},
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRuleTable table;
    for (auto rule = c.rules.rbegin(); rule != c.rules.rend(); ++rule) {
      table.Add(rule->Record(), true);
    }
    const TProgramList list = table.ProgramList();
    EXPECT_EQ(list.paths, c.paths);
    EXPECT_EQ(list.othersListed, c.othersListed);
  }
}

TEST(RuleTableTest, AddAtTheHeadOrTailAndClear) {
  const auto add = [](std::uint32_t flag, std::int32_t toHead) {
    const NF_RULE_EX rule = RuleSpec{.flag = flag}.Record();
    return nf_addRuleEx(&rule, toHead);
  };
  nf_deleteRules();
  EXPECT_EQ(nf_addRuleEx(nullptr, 1), NF_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(add(1, 1), NF_STATUS_SUCCESS);
  EXPECT_EQ(add(2, 1), NF_STATUS_SUCCESS);
  EXPECT_EQ(add(3, 0), NF_STATUS_SUCCESS);
  std::vector<std::uint32_t> flags;
  for (const NF_RULE_EX& rule : TRuleTable::Instance().Rules()) {
    flags.push_back(std::uint32_t{rule.filteringFlag});  // packed: copy, never bind
  }
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{2, 1, 3}));
  EXPECT_EQ(nf_deleteRules(), NF_STATUS_SUCCESS);
  EXPECT_TRUE(TRuleTable::Instance().Rules().empty());
}

TEST(RuleTableTest, ListenerHearsEveryChangeUntilRemoved) {
  TRuleTable table;
  std::vector<std::size_t> sizes;  // the list's size as each call sees it
  table.SetChangeListener([&] { sizes.push_back(table.Rules().size()); });
  const NF_RULE_EX rule = RuleSpec{.flag = NF_PASS}.Record();
  table.Add(rule, true);
  table.Add(rule, false);
  table.Clear();
  table.SetChangeListener({});
  table.Add(rule, true);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 0}));
}

}  // namespace
}  // namespace veq::kit
