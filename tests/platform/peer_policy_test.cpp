#include "platform/peer_policy.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

TEST(PeerPolicyTest, AProcesssCredentialsAreItsEffectiveIds) {
  const auto own = ProcessCredentials(getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->Uid, geteuid());
  EXPECT_EQ(own->Gid, getegid());
  EXPECT_FALSE(ProcessCredentials(0).has_value());
  EXPECT_FALSE(ProcessCredentials(-1).has_value());

  // A process that has ended has none.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  EXPECT_FALSE(ProcessCredentials(ended).has_value());
}

TEST(PeerPolicyTest, AnotherUsersProcessIsThatUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The real ids stay root's: the effective ones decide.
    if (setresgid(0, 4243, 0) != 0 || setresuid(0, 4242, 0) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const auto other = ProcessCredentials(child);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->Pid, child);
  EXPECT_EQ(other->Uid, 4242u);
  EXPECT_EQ(other->Gid, 4243u);
  EXPECT_FALSE(DefaultPeerPolicy()(*other)) << "uid 4242 is in no group";
}

}  // namespace
}  // namespace veq
