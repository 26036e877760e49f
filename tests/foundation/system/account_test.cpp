#include "foundation/system/account.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace veq {
namespace {

// Root's account and group are in every user database; uid 4343 and the group below in none.
TEST(AccountTest, LooksUpAccountsGroupsAndGroupIds) {
  const std::optional<TAccount> root = LookUpAccount(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Name, "root");
  EXPECT_EQ(root->Uid, 0u);
  EXPECT_EQ(root->Gid, 0u);
  EXPECT_FALSE(root->Home.empty());
  const std::vector<gid_t> groups = AccountGroups(*root);
  EXPECT_NE(std::find(groups.begin(), groups.end(), root->Gid), groups.end());

  EXPECT_FALSE(LookUpAccount(4343));
  EXPECT_EQ(LookUpGroupId("root"), gid_t{0});
  EXPECT_FALSE(LookUpGroupId("no-such-group-of-tessaline"));
}

}  // namespace
}  // namespace veq
