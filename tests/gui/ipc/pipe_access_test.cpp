// Who the pipe lets in, as the desktop program works it out before it talks to the service or
// starts one.

#include "gui/ipc/pipe_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace veq {
namespace {

TEST(PipeAccessTest, StandingFollowsTheProcessGroupsThenTheDatabase) {
  constexpr gid_t kGroup = 990;
  const struct {
    const char* name;
    TPipeAccessFacts facts;
    TGroupStanding standing;
  } cases[] = {
      {"root, no group", {.Uid = 0, .Groups = {0}}, TGroupStanding::Admitted},
      {"root outside the group",
       {.Uid = 0, .Groups = {0}, .Group = kGroup},
       TGroupStanding::Admitted},
      {"a user, no group", {.Uid = 1000, .Groups = {1000}}, TGroupStanding::NoGroup},
      {"a user holding the group",
       {.Uid = 1000, .Groups = {1000, kGroup}, .Group = kGroup},
       TGroupStanding::Admitted},
      {"a user outside the group",
       {.Uid = 1000, .Groups = {1000, 27}, .Group = kGroup},
       TGroupStanding::NotMember},
      {"added, but not in this sign-in",
       {.Uid = 1000, .Groups = {1000}, .Group = kGroup, .Listed = true},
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
  EXPECT_EQ(JoinServiceGroupCommand("alice"), "sudo usermod -aG tessaline alice");
}

}  // namespace
}  // namespace veq
