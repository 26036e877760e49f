// Each user's budget of what page edits keep: past it only that user's pages holding most pause,
// never another user's whatever programs and hosts the first one uses, idle pages pause no one,
// every pause ends (by room made or by the wait limit), and a share's orders take effect in the
// order they were decided.

#include "http/html/held_html_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace veq {
namespace {

using namespace std::chrono_literals;
using TUser = THeldHtmlBudget::TUser;

constexpr TUser kAttacker = 65534;
constexpr TUser kVictim = 1000;

// Shares of one budget on a clock of the test's, each with the state its control was left in.
struct TShares {
  explicit TShares(std::int64_t limit) : budget(limit, [this] { return now; }) {}
  // A share of `key` whose control the test watches; its index.
  int Add(TUser user) {
    const auto index = static_cast<int>(shares.size());
    paused.push_back(false);
    ended.push_back(false);
    shares.push_back(budget.Open(user));
    shares.back()->SetControl({[this, index](bool pause) { paused[index] = pause; },
                               [this, index] { ended[index] = true; }});
    return index;
  }
  void Add(TUser user, int count) {
    for (int i = 0; i < count; ++i) Add(user);
  }
  bool Hold(int index, std::int64_t bytes) {
    shares[index]->Hold(bytes);
    return paused[index];
  }
  int PausedOf(int from, int to) const {
    int count = 0;
    for (int i = from; i < to; ++i) count += paused[i] ? 1 : 0;
    return count;
  }

  std::chrono::steady_clock::time_point now{};
  THeldHtmlBudget budget;
  std::vector<bool> paused;
  std::vector<bool> ended;
  std::vector<THeldHtmlBudget::TSharePtr> shares;
};

TEST(HeldHtmlBudgetTest, UnderTheBudgetNothingPauses) {
  TShares s(100);
  s.Add(kAttacker, 3);
  EXPECT_FALSE(s.Hold(0, 20));
  EXPECT_FALSE(s.Hold(1, 10));
  EXPECT_FALSE(s.Hold(2, 20));
  EXPECT_EQ(s.budget.Held(), 50);
}

// A user past its limit: its biggest pages wait for its others, and read on once they made room.
TEST(HeldHtmlBudgetTest, AUserPastItsLimitWaitsForItsOwnOtherPages) {
  TShares s(100);
  s.Add(kAttacker, 3);
  EXPECT_FALSE(s.Hold(0, 10));
  EXPECT_FALSE(s.Hold(1, 20));
  EXPECT_TRUE(s.Hold(2, 90)) << "most of the user's 120";
  EXPECT_FALSE(s.Hold(0, 15)) << "a small holder reads on";
  EXPECT_FALSE(s.Hold(1, 0));
  EXPECT_TRUE(s.paused[2]) << "105 held, past the user's 100";
  EXPECT_FALSE(s.Hold(0, 5));
  EXPECT_FALSE(s.paused[2]) << "95 held";
  EXPECT_EQ(s.budget.PausedCount(), 0);
}

// What paused pages hold counts too: room a running page makes does not let them on while the
// sum is past the limit, or each round of resumes would add up to it again.
TEST(HeldHtmlBudgetTest, PausedPagesCountInTheSumThatLetsThemReadOn) {
  TShares s(100);
  s.Add(kAttacker, 3);
  EXPECT_FALSE(s.Hold(0, 40));
  EXPECT_TRUE(s.Hold(1, 70));
  EXPECT_TRUE(s.Hold(2, 45));
  EXPECT_FALSE(s.Hold(0, 30));
  EXPECT_TRUE(s.paused[1] && s.paused[2]) << "145 held";
  EXPECT_FALSE(s.Hold(0, 0));
  EXPECT_TRUE(s.paused[1]) << "nothing running: the smallest reads on";
  EXPECT_FALSE(s.paused[2]);
  EXPECT_FALSE(s.Hold(2, 20));
  EXPECT_FALSE(s.paused[1]) << "90 held";
}

TEST(HeldHtmlBudgetTest, APageThatCannotPauseIsOnlyCounted) {
  TShares s(100);
  s.Add(kAttacker);
  const THeldHtmlBudget::TSharePtr uncontrolled = s.budget.Open(kAttacker);
  EXPECT_FALSE(s.Hold(0, 50));
  uncontrolled->Hold(90);
  EXPECT_EQ(s.budget.Held(), 140);
  EXPECT_TRUE(s.Hold(0, 60)) << "the others wait for it all the same";
}

TEST(HeldHtmlBudgetTest, TheOnlyPageHoldingAnythingNeverWaits) {
  TShares s(100);
  s.Add(kAttacker, 2);
  EXPECT_FALSE(s.Hold(0, 500));
  EXPECT_FALSE(s.Hold(1, 0));
  EXPECT_FALSE(s.Hold(0, 800));
}

TEST(HeldHtmlBudgetTest, APageThatGoesWhilePausedReadsOnAndGivesItsBytesBack) {
  TShares s(100);
  s.Add(kAttacker, 2);
  EXPECT_FALSE(s.Hold(0, 30));
  EXPECT_TRUE(s.Hold(1, 90));
  s.shares[1].reset();
  EXPECT_FALSE(s.paused[1]);
  EXPECT_EQ(s.budget.Held(), 30);
  EXPECT_EQ(s.budget.PausedCount(), 0);
}

// One user's flood past its limit, as many programs on many hosts would make it: the flood's pages
// wait for each other, and the page of another user never waits.
TEST(HeldHtmlBudgetTest, ManyPagesOfOneUserNeverMakeAnotherUsersPageWait) {
  TShares s(1000);
  s.Add(kAttacker, 40);
  const int victim = s.Add(kVictim);
  for (int round = 1; round <= 10; ++round) {
    for (int i = 0; i < 40; ++i) {
      if (!s.paused[i]) s.Hold(i, 10 * round);
    }
    EXPECT_FALSE(s.Hold(victim, 90 * round)) << round;
  }
  EXPECT_GT(s.PausedOf(0, 40), 0);
  EXPECT_GT(s.budget.Held(), 1000 + 900);
  // What the waiting pages hold is past the limit alone: they wait on their user's pages that
  // run, and read on, the smallest first, once none of those holds anything; the victim's going
  // changes nothing for them.
  for (int i = 0; i < 40; ++i) {
    if (!s.paused[i]) s.Hold(i, 0);
  }
  const int waiting = s.PausedOf(0, 40);
  EXPECT_GT(waiting, 1);
  EXPECT_EQ(s.budget.PausedCount(), waiting);
  s.shares[victim].reset();
  EXPECT_EQ(s.PausedOf(0, 40), waiting);
}

// Pages whose site stopped sending hold bytes but are no competitors: a page of their user
// sending past the limit beside them does not wait for them.
TEST(HeldHtmlBudgetTest, IdlePagesPauseNoOne) {
  TShares s(100);
  s.Add(kAttacker, 4);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(s.Hold(i, 20));
  s.now += THeldHtmlBudget::kIdleAfter;
  const int late = s.Add(kAttacker);
  EXPECT_FALSE(s.Hold(late, 150)) << "past the limit by the idle pages' bytes alone";
  EXPECT_FALSE(s.Hold(late, 300));
}

// A paused page whose running competitors stop giving bytes back does not wait on them for ever:
// the wait limit ends it, its share counts nothing from then on, and its site sends in vain.
TEST(HeldHtmlBudgetTest, APagePausedPastTheWaitLimitIsEndedAndItsShareGivenBack) {
  TShares s(100);
  s.Add(kAttacker, 2);
  EXPECT_FALSE(s.Hold(0, 60));
  EXPECT_TRUE(s.Hold(1, 90));
  for (auto waited = 1s; waited < THeldHtmlBudget::kWaitLimit; waited += 1s) {
    s.now += 1s;
    EXPECT_FALSE(s.Hold(0, 60));
  }
  EXPECT_TRUE(s.paused[1]);
  EXPECT_FALSE(s.ended[1]);
  s.now += 1s;
  s.budget.EndOverdue();
  EXPECT_TRUE(s.ended[1]);
  EXPECT_EQ(s.budget.Held(), 60);
  EXPECT_EQ(s.budget.PausedCount(), 0);
  s.shares[1]->Hold(500);
  EXPECT_EQ(s.budget.Held(), 60);
}

// Orders carried out of order, as threads may: the later decision stands.
TEST(HeldHtmlBudgetTest, APauseOvertakenByItsResumeLeavesThePageRunning) {
  TShares s(100);
  s.Add(kAttacker, 2);
  std::vector<THeldHtmlBudget::TOrder> orders;
  s.budget.SetCarrier([&](THeldHtmlBudget::TOrder order) { orders.push_back(order); });
  s.Hold(0, 60);
  s.Hold(1, 90);
  s.Hold(0, 0);
  ASSERT_EQ(orders.size(), 2U);
  EXPECT_EQ(orders[0].act, THeldHtmlBudget::TOrder::TAct::Pause);
  EXPECT_EQ(orders[1].act, THeldHtmlBudget::TOrder::TAct::Resume);
  orders[1].Carry();
  orders[0].Carry();
  EXPECT_FALSE(s.paused[1]);
  s.budget.SetCarrier({});
}

}  // namespace
}  // namespace veq
