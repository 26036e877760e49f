#include "ipc/peer_policy.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace veq {
namespace {

TEST(PeerPolicyTest, RootAndTheServiceUserPassOthersNeedTheGroup) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const TPeerPolicy policy = DefaultPeerPolicy();
  EXPECT_TRUE(policy({.Pid = 1, .Uid = 0, .Gid = 0}));
  EXPECT_TRUE(policy({.Pid = 1, .Uid = geteuid(), .Gid = getegid()}));
  const bool nobodyInGroup =
      ServiceGroupId() && IsGroupMember(nobody->pw_uid, nobody->pw_gid, *ServiceGroupId());
  EXPECT_EQ(policy({.Pid = 1, .Uid = nobody->pw_uid, .Gid = nobody->pw_gid}), nobodyInGroup);
}

TEST(PeerPolicyTest, GroupMembershipPrimaryOrSupplementary) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  EXPECT_TRUE(IsGroupMember(nobody->pw_uid, nobody->pw_gid, nobody->pw_gid));
  EXPECT_TRUE(IsGroupMember(nobody->pw_uid, 12345, nobody->pw_gid));  // from the user database
  EXPECT_FALSE(IsGroupMember(nobody->pw_uid, nobody->pw_gid, 0));
  EXPECT_FALSE(IsGroupMember(4000000000u, 4000000000u, 0));  // no such user
}

}  // namespace
}  // namespace veq
