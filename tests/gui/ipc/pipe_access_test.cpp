// Who the pipe lets in, as the desktop program works it out before it talks to the service or
// starts one.

#include "gui/ipc/pipe_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace veq {
namespace {

// A user's facts; the service group is 990 where it exists.
TPipeAccessFacts Facts(uid_t uid, std::vector<gid_t> groups, bool groupExists, bool listed) {
  TPipeAccessFacts facts;
  facts.Uid = uid;
  facts.Groups = std::move(groups);
  if (groupExists) facts.Group = 990;
  facts.Listed = listed;
  return facts;
}

TEST(PipeAccessTest, StandingFollowsTheProcessGroupsThenTheDatabase) {
  const struct {
    const char* name;
    TPipeAccessFacts facts;
    TGroupStanding standing;
  } cases[] = {
      {"root, no group", Facts(0, {0}, false, false), TGroupStanding::Admitted},
      {"root outside the group", Facts(0, {0}, true, false), TGroupStanding::Admitted},
      {"a user, no group", Facts(1000, {1000}, false, false), TGroupStanding::NoGroup},
      {"a user holding the group", Facts(1000, {1000, 990}, true, false), TGroupStanding::Admitted},
      {"a user outside the group", Facts(1000, {1000, 27}, true, false), TGroupStanding::NotMember},
      {"added, but not in this sign-in", Facts(1000, {1000}, true, true),
       TGroupStanding::NextSignIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TGroupStanding standing = GroupStanding(c.facts);
    EXPECT_EQ(standing, c.standing);
    EXPECT_EQ(OutsideServiceGroup(standing),
              c.standing == TGroupStanding::NotMember || c.standing == TGroupStanding::NextSignIn);
  }
}

TEST(PipeAccessTest, TheProcessFactsAreItsOwn) {
  const TPipeAccessFacts facts = PipeAccessFacts();
  EXPECT_EQ(facts.Uid, geteuid());
  ASSERT_FALSE(facts.Groups.empty());
  EXPECT_EQ(facts.Groups.back(), getegid());
  EXPECT_FALSE(facts.UserName.empty());
}

TEST(PipeAccessTest, TheAdministratorsCommandNamesTheGroupAndTheUser) {
  EXPECT_EQ(JoinServiceGroupCommand("alice", true), "sudo usermod -aG tessaline alice");
  // Without sudo, through root's login shell.
  EXPECT_EQ(JoinServiceGroupCommand("alice", false), "su - -c 'usermod -aG tessaline alice'");
}

}  // namespace
}  // namespace veq
