#include "foundation/system/firewall.h"

#include <gtest/gtest.h>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class FirewallTest : public ::testing::Test {
 protected:
  void SetUp() override { TVEQPath::Initialize(data_.Path(), "/opt/tessaline"); }

  std::vector<TFirewallRule> Rules() {
    return MakeJsonFirewallStore(Paths().ConfigDir + "firewall_rules.json")->Rules();
  }

  test::TempDir data_;
  // The file in the config folder.
  test::ScopedSeam<std::shared_ptr<IFirewallStore>> store_{&TFirewallUtils::SetStore, nullptr};
};

TEST_F(FirewallTest, AddingTwiceLeavesTheTwoOutboundRules) {
  TFirewallUtils::AddToFirewall();
  TFirewallUtils::AddToFirewall();
  const auto rules = Rules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].Name, "Tessaline");
  EXPECT_EQ(rules[0].ApplicationName, "/opt/tessaline/TessalineGUI");
  EXPECT_EQ(rules[1].Name, "Tessaline Service");
  EXPECT_EQ(rules[1].ApplicationName, "/opt/tessaline/TessalineService");
  for (const auto& rule : rules) {
    EXPECT_EQ(rule.Direction, TFirewallDirection::Outbound);
    EXPECT_EQ(rule.Grouping, "Tessaline");
    EXPECT_EQ(rule.Description, "Allow Tessaline network traffic");
    EXPECT_TRUE(rule.Enabled);
  }
}

TEST_F(FirewallTest, OnlyOwnGroupingAndDirectionCount) {
  const auto store = MakeJsonFirewallStore(Paths().ConfigDir + "firewall_rules.json");
  store->Add(
      {"Tessaline", "/usr/bin/other", TFirewallDirection::Outbound, "Mine", "", true, false});
  store->Add({"Tessaline Service", "/opt/tessaline/TessalineService", TFirewallDirection::Inbound,
              "Tessaline", "", true, true});
  TFirewallUtils::AddToFirewall();
  const auto rules = Rules();
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[2].Name, "Tessaline");
  EXPECT_EQ(rules[2].Grouping, "Tessaline");
  EXPECT_EQ(rules[3].Name, "Tessaline Service");
  EXPECT_EQ(rules[3].Direction, TFirewallDirection::Outbound);

  // Removal takes "Tessaline" once and "Tessaline Service" twice, old inbound rule included.
  TFirewallUtils::RemoveFromFirewall();
  const auto left = Rules();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Name, "Tessaline");
  EXPECT_EQ(left[0].Grouping, "Tessaline");
}

TEST_F(FirewallTest, ACorruptStoreReadsAsEmptyAndIsRewritten) {
  test::WriteFile(Paths().ConfigDir + "firewall_rules.json", "{not json");
  TFirewallUtils::AddToFirewall();
  EXPECT_EQ(Rules().size(), 2u);
}

TEST_F(FirewallTest, AnUnwritableStoreIsSwallowed) {
  const test::ScopedSeam unwritable(
      &TFirewallUtils::SetStore, MakeJsonFirewallStore(data_.Path() + "missing/folder/rules.json"));
  TFirewallUtils::AddToFirewall();
  TFirewallUtils::RemoveFromFirewall();
}

}  // namespace
}  // namespace veq
