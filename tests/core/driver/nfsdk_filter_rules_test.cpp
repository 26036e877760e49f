#include "core/driver/nfsdk_filter_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ip_utils.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"
#include "kit/rules/rule_table.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

// A record read from its bytes at the documented offsets, so that a field in the wrong place
// shows: "proto=6 dir=2 port=443 family=2 remote=1.2.3.4/255.0.0.0 flag=18 name=*/app", with
// " origin=1" after it for a record of one origin only.
std::string Describe(const NF_RULE_EX& rule) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&rule);
  const auto le16 = [b](std::size_t o) { return b[o] | b[o + 1] << 8; };
  const auto le32 = [b](std::size_t o) {
    return static_cast<std::uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24);
  };
  const int family = le16(13);
  const auto address = [b, family](std::size_t o) {
    const std::span<const std::uint8_t> bytes(b + o, 16);
    if (family == 23) return TIPUtils::BytesToIPv6(bytes);
    const bool tail = std::any_of(bytes.begin() + 4, bytes.end(), [](auto x) { return x != 0; });
    return TIPUtils::BytesToIPv4(bytes) + (tail ? "+" : "");
  };
  std::string name;
  for (std::size_t o = 83; o < 603 && le16(o) != 0; o += 2) name += static_cast<char>(le16(o));
  std::string text = "proto=" + std::to_string(le32(0)) + " dir=" + std::to_string(b[8]) +
                     " port=" + std::to_string(b[11] << 8 | b[12]) +
                     " family=" + std::to_string(family) + " remote=" + address(47) + "/" +
                     address(63) + " flag=" + std::to_string(le32(79)) + " name=" + name;
  if (b[603] != 0) text += " origin=" + std::to_string(b[603]);
  // Process id, local port, local address and mask, and the further fields stay zero.
  const bool unused = le32(4) != 0 || le16(9) != 0 ||
                      std::any_of(b + 15, b + 47, [](auto x) { return x != 0; }) ||
                      std::any_of(b + 604, b + 643, [](auto x) { return x != 0; });
  return unused ? text + " UNUSED-FIELDS-SET" : text;
}

std::vector<std::string> RulesHeadFirst() {
  std::vector<std::string> rules;
  for (const NF_RULE_EX& rule : kit::TRuleTable::Instance().Rules()) {
    rules.push_back(Describe(rule));
  }
  return rules;
}

class NFSDKFilterRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindLinkedKit();
    TKitTable::Functions().nf_deleteRules();
  }
  void TearDown() override { TKitTable::Functions().nf_deleteRules(); }

  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
  TNFSDKFilterRules rules_{log_};
};

TEST_F(NFSDKFilterRulesTest, WholeRuleSequenceReadsHeadFirstInReverse) {
  // In the order the driver-kit component writes them: the explicit proxy's connections, the
  // switched-off program, the switched-on ones, fixed ranges, the user's ranges, loopback (local
  // filtering off), the self host.
  rules_.FilterExplicitProxyConnections();
  rules_.PassExplicitProxyProcess("/usr/bin/off");
  for (const std::string process : {"*/chromium", "/opt/app/bin/firefox"}) {
    rules_.ApplyFilterRulesProcess(process, NF_FILTER_AND_REPORT, false);
  }
  rules_.ExcludeSpecificIPRanges();
  rules_.ExcludeCustomIPRanges(
      "10.20.0.0/16; fd00::/8 ;;192.0.2.7;::/129;1.2.3; 1.2.3.4 ;10.0.0.0/33;10.9.0.0/x");
  rules_.DontFilterLocalTraffic();
  rules_.RedirectToLocalAPIService("192.0.2.1",
                                   TIPUtils::IPv6ToBytes(TIPUtils::IPv4ToIPv6Mapped("192.0.2.1")));

  const std::vector<std::string> written = {
      "proto=6 dir=2 port=0 family=0 remote=0.0.0.0/0.0.0.0 flag=18 name= origin=1",
      "proto=6 dir=2 port=0 family=0 remote=0.0.0.0/0.0.0.0 flag=0 name=/usr/bin/off origin=1",
      "proto=6 dir=2 port=0 family=0 remote=0.0.0.0/0.0.0.0 flag=18 name=*/chromium",
      "proto=17 dir=0 port=80 family=0 remote=0.0.0.0/0.0.0.0 flag=1 name=*/chromium",
      "proto=17 dir=0 port=443 family=0 remote=0.0.0.0/0.0.0.0 flag=1 name=*/chromium",
      "proto=6 dir=2 port=0 family=0 remote=0.0.0.0/0.0.0.0 flag=18 name=/opt/app/bin/firefox",
      "proto=17 dir=0 port=80 family=0 remote=0.0.0.0/0.0.0.0 flag=1 name=/opt/app/bin/firefox",
      "proto=17 dir=0 port=443 family=0 remote=0.0.0.0/0.0.0.0 flag=1 name=/opt/app/bin/firefox",
      "proto=0 dir=0 port=0 family=2 remote=10.0.0.0/255.0.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=172.16.0.0/255.240.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=192.168.0.0/255.255.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=169.254.0.0/255.255.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=224.0.0.0/224.0.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=255.255.255.255/255.255.255.255 flag=0 name=",
      "proto=0 dir=0 port=0 family=23 remote=fc00::/fe00:: flag=0 name=",
      "proto=0 dir=0 port=0 family=23 remote=fe80::/ffc0:: flag=0 name=",
      "proto=0 dir=0 port=0 family=23 remote=ff00::/ff00:: flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=10.20.0.0/255.255.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=23 remote=fd00::/ff00:: flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=192.0.2.7/255.255.255.255 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=1.2.3.4/255.255.255.255 flag=0 name=",
      "proto=0 dir=0 port=0 family=2 remote=127.0.0.1/0.0.0.0 flag=0 name=",
      "proto=0 dir=0 port=0 family=23 remote=::1/:: flag=0 name=",
      "proto=6 dir=2 port=0 family=2 remote=192.0.2.1/0.0.0.0 flag=16 name=",
      "proto=6 dir=2 port=0 family=23 remote=::ffff:192.0.2.1/:: flag=16 name=",
  };
  EXPECT_EQ(RulesHeadFirst(), std::vector<std::string>(written.rbegin(), written.rend()));
  EXPECT_EQ(log_->Entries(), (std::vector<std::string>{
                                 "INFO Excluded IP range from filtering: 10.20.0.0/16",
                                 "INFO Excluded IP range from filtering: fd00::/8",
                                 "INFO Excluded IP range from filtering: 192.0.2.7",
                                 "ERROR Invalid excluded IP range \"::/129\": Invalid IPv6 "
                                 "prefix length",
                                 "ERROR Invalid excluded IP range \"1.2.3\": Invalid IP "
                                 "address: 1.2.3",
                                 "INFO Excluded IP range from filtering: 1.2.3.4",
                                 "ERROR Invalid excluded IP range \"10.0.0.0/33\": Invalid IPv4 "
                                 "prefix length",
                                 "ERROR Invalid excluded IP range \"10.9.0.0/x\": 'x' is not a "
                                 "valid integer value",
                             }));

  // What the list then does with new connections (through the explicit proxy unless named).
  const auto flag = [](const char* remote, std::uint16_t port, const char* path,
                       std::int32_t protocol, std::uint8_t origin = NF_ORIGIN_EXPLICIT_PROXY) {
    kit::TRuleConnection c;
    c.origin = origin;
    c.protocol = protocol;
    c.family = std::strchr(remote, ':') != nullptr ? 23 : 2;
    const auto bytes =
        c.family == 23 ? TIPUtils::IPv6ToBytes(remote) : TIPUtils::IPv4ToBytes(remote);
    std::copy(bytes.begin(), bytes.end(), c.remoteAddress.begin());
    c.remotePort = port;
    c.processPath = path;
    return kit::TRuleTable::Instance().FilteringFlag(c);
  };
  EXPECT_EQ(flag("93.184.216.34", 443, "/usr/lib/chromium/chromium", 6), 18u);
  EXPECT_EQ(flag("93.184.216.34", 443, "/usr/lib/chromium/chromium", 17), 1u);
  EXPECT_EQ(flag("93.184.216.34", 53, "/usr/lib/chromium/chromium", 17), 0u);
  EXPECT_EQ(flag("93.184.216.34", 443, "/usr/bin/curl", 6), 18u);
  EXPECT_EQ(flag("93.184.216.34", 443, "", 6), 18u);
  EXPECT_EQ(flag("93.184.216.34", 443, "/usr/bin/off", 6), 0u);
  EXPECT_EQ(flag("93.184.216.34", 443, "/usr/bin/curl", 6, NF_ORIGIN_TRANSPARENT), 0u);
  EXPECT_EQ(flag("93.184.216.34", 443, "/opt/app/bin/firefox", 6, NF_ORIGIN_TRANSPARENT), 18u);
  EXPECT_EQ(flag("10.20.5.5", 443, "/usr/lib/chromium/chromium", 6), 0u);
  EXPECT_EQ(flag("10.20.5.5", 443, "/usr/bin/curl", 6), 0u);
  EXPECT_EQ(flag("127.0.0.1", 8080, "/usr/lib/chromium/chromium", 6), 0u);
  EXPECT_EQ(flag("192.0.2.1", 443, "/usr/bin/curl", 6), 16u);
  EXPECT_EQ(flag("::ffff:192.0.2.1", 80, "/opt/app/bin/firefox", 6), 16u);
}

TEST_F(NFSDKFilterRulesTest, LongProcessMaskIsCut) {
  const struct {
    const char* what;
    std::string name;
    std::size_t units;
  } cases[] = {
      {"300 characters", "*/" + std::string(298, 'a'), 259},
      {"259 characters", std::string(259, 'b'), 259},
      // A character outside the basic plane is two units and is not cut in half.
      {"pair across the limit", std::string(258, 'c') + "\xF0\x9F\x98\x80", 258},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TKitTable::Functions().nf_deleteRules();
    rules_.ApplyFilterRulesProcess(c.name, NF_FILTER_AND_REPORT, true);
    const std::vector<NF_RULE_EX> records = kit::TRuleTable::Instance().Rules();
    ASSERT_EQ(records.size(), 3u);
    for (const NF_RULE_EX& record : records) {
      char16_t name[NF_MAX_PROCESS_NAME];
      std::memcpy(
          name, reinterpret_cast<const unsigned char*>(&record) + offsetof(NF_RULE_EX, processName),
          sizeof(name));
      std::size_t length = 0;
      while (length < NF_MAX_PROCESS_NAME && name[length] != 0) ++length;
      EXPECT_EQ(length, c.units);
      EXPECT_EQ(name[NF_MAX_PROCESS_NAME - 1], 0);
      EXPECT_EQ(std::u16string(name, name + std::min<std::size_t>(length, 3)),
                std::u16string(c.name.begin(), c.name.begin() + 3));
    }
  }
}

TEST_F(NFSDKFilterRulesTest, FailuresAreLoggedAndTheRestGoesOn) {
  rules_.RedirectToLocalAPIService("not-an-address", TIPUtils::IPv6ToBytes("::ffff:c000:201"));
  rules_.RedirectToLocalAPIService("0.0.0.0", TIPUtils::IPv6ToBytes("::ffff:c000:201"));
  rules_.RedirectToLocalAPIService("192.0.2.1", {});
  rules_.RedirectToLocalAPIService("192.0.2.1", std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(RulesHeadFirst(),
            (std::vector<std::string>(
                2, "proto=6 dir=2 port=0 family=2 remote=192.0.2.1/0.0.0.0 flag=16 name=")));
  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{
                               "Could not apply local rules: Invalid IP address: not-an-address",
                               "Could not apply local rules: Invalid IP address: 0.0.0.0",
                               "Could not apply local rules: Invalid IPv6 address: ",
                               "Could not apply local rules: Invalid IPv6 address: ::",
                           }));
}

TEST_F(NFSDKFilterRulesTest, WithoutTheKitEveryGroupLogs) {
  TKitTable::UnloadNetworkLibrary();  // clears the rule entries
  rules_.ApplyFilterRulesProcess("*/app", NF_FILTER_AND_REPORT, false);
  rules_.BlockQUIC("*/app");
  rules_.ExcludeSpecificIPRanges();
  rules_.ExcludeCustomIPRanges("10.0.0.0/8");
  rules_.DontFilterLocalTraffic();
  rules_.RedirectToLocalAPIService("192.0.2.1", TIPUtils::IPv6ToBytes("::ffff:c000:201"));
  const std::string missing = "The network filter library is not loaded";
  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{
                               "Could not add driver filter rule: " + missing,
                               "Could not block QUIC: " + missing,
                               "Could not block QUIC: " + missing,
                               "Could not add IPv4 network range exceptions: " + missing,
                               "Could not add IPv6 network range exceptions: " + missing,
                               "Invalid excluded IP range \"10.0.0.0/8\": " + missing,
                               "Could not apply local filter bypass: " + missing,
                               "Could not apply local rules: " + missing,
                           }));
  BindLinkedKit();
  EXPECT_TRUE(kit::TRuleTable::Instance().Rules().empty());
}

}  // namespace
}  // namespace veq
