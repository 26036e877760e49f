/*
 * Checks which peers the default policy lets in, using the real user database of the machine. The
 * nobody account stands for an ordinary user, so each test first requires that it exists. Group
 * lookup and credential lookup are tested alone as well as through the policy.
 */
#include "platform/peer_policy.h"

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
  // The expected answer is computed, so the test holds whether or not the service group exists;
  // without it the result must be refusal.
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

TEST(PeerPolicyTest, AUsersCredentialsAreItsAccounts) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Copied out because getpwnam returns static storage that a later lookup may overwrite.
  const uid_t nobodyUid = nobody->pw_uid;
  const gid_t nobodyGid = nobody->pw_gid;
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
  };
  // An unknown uid is kept as given, while its gid becomes -1 converted to gid_t, the largest
  // value.
  const Case cases[] = {
      {"root", 0, 0},
      {"nobody", nobodyUid, nobodyGid},
      {"no account", 4000000000u, static_cast<gid_t>(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPeerCredentials credentials = UserCredentials(c.uid);
    EXPECT_EQ(credentials.Uid, c.uid);
    EXPECT_EQ(credentials.Gid, c.gid);
  }
  EXPECT_FALSE(DefaultPeerPolicy()(UserCredentials(4000000000u))) << "in no group";
}

}  // namespace
}  // namespace veq
