// The process's budget of held HTML: past it the pages holding most pause their reads, and
// every pause ends once others give bytes back or go.

#include "http/html/held_html_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace veq {
namespace {

// Shares of one budget whose resumes are counted.
struct TShares {
  explicit TShares(std::int64_t limit, int count) : budget(limit), resumes(count, 0) {
    for (int i = 0; i < count; ++i) shares.push_back(budget.Open([this, i] { ++resumes[i]; }));
  }
  THeldHtmlBudget budget;
  std::vector<int> resumes;
  std::vector<THeldHtmlBudget::TSharePtr> shares;
};

TEST(HeldHtmlBudgetTest, UnderTheBudgetNothingPauses) {
  TShares s(100, 3);
  EXPECT_FALSE(s.shares[0]->Hold(40));
  EXPECT_FALSE(s.shares[1]->Hold(30));
  EXPECT_FALSE(s.shares[2]->Hold(30));
  EXPECT_EQ(s.budget.Held(), 100);
}

TEST(HeldHtmlBudgetTest, PastTheBudgetThePageHoldingMostWaitsForTheOthers) {
  TShares s(100, 3);
  EXPECT_FALSE(s.shares[0]->Hold(10));
  EXPECT_FALSE(s.shares[1]->Hold(20));
  EXPECT_TRUE(s.shares[2]->Hold(90)) << "most of the sum";
  EXPECT_FALSE(s.shares[0]->Hold(15)) << "a small holder reads on";
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 0}));
  // It reads on once the others give back enough for it to fit under the budget.
  EXPECT_FALSE(s.shares[1]->Hold(0));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(s.shares[0]->Hold(5));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 1}));
}

// What paused pages hold counts too: room that a running page makes does not let them on while
// the sum is past the budget, or each round of resumes would add up to the budget again.
TEST(HeldHtmlBudgetTest, PausedPagesCountInTheSumThatLetsThemReadOn) {
  TShares s(100, 3);
  EXPECT_FALSE(s.shares[0]->Hold(40));
  EXPECT_TRUE(s.shares[1]->Hold(70));
  EXPECT_TRUE(s.shares[2]->Hold(45));
  EXPECT_FALSE(s.shares[0]->Hold(30));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 0})) << "145 held";
  EXPECT_FALSE(s.shares[0]->Hold(0));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 1})) << "nothing running: the smallest";
  EXPECT_FALSE(s.shares[2]->Hold(20));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 1, 1})) << "90 held";
}

TEST(HeldHtmlBudgetTest, APageThatCannotPauseIsOnlyCounted) {
  TShares s(100, 2);
  EXPECT_FALSE(s.shares[0]->Hold(50));
  EXPECT_FALSE(s.shares[1]->Hold(90, false));
  EXPECT_EQ(s.budget.Held(), 140);
  EXPECT_TRUE(s.shares[0]->Hold(60)) << "the others wait for it all the same";
}

TEST(HeldHtmlBudgetTest, TheOnlyPageHoldingAnythingNeverWaits) {
  TShares s(100, 2);
  EXPECT_FALSE(s.shares[0]->Hold(500));
  EXPECT_FALSE(s.shares[1]->Hold(0));
  EXPECT_FALSE(s.shares[0]->Hold(800));
}

TEST(HeldHtmlBudgetTest, WhenNoRunningPageHoldsAnythingTheSmallestWaitingOneReadsOn) {
  TShares s(100, 3);
  EXPECT_FALSE(s.shares[0]->Hold(60));
  EXPECT_TRUE(s.shares[1]->Hold(70));
  EXPECT_FALSE(s.shares[2]->Hold(10));
  EXPECT_TRUE(s.shares[0]->Hold(80));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 0}));
  s.shares[2].reset();  // the one running page goes: the sum stays past the budget
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(s.budget.Held(), 150);
}

TEST(HeldHtmlBudgetTest, APageThatGoesWhilePausedReadsOnAndGivesItsBytesBack) {
  TShares s(100, 2);
  EXPECT_FALSE(s.shares[0]->Hold(30));
  EXPECT_TRUE(s.shares[1]->Hold(90));
  s.shares[1].reset();
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.budget.Held(), 30);
}

TEST(HeldHtmlBudgetTest, EveryPageThatGoesLeavesTheWaitingOnesToReadOnOnceThereIsRoom) {
  TShares s(100, 4);
  EXPECT_FALSE(s.shares[0]->Hold(10));
  EXPECT_TRUE(s.shares[1]->Hold(95));
  EXPECT_TRUE(s.shares[2]->Hold(96));
  EXPECT_TRUE(s.shares[3]->Hold(97));
  s.shares[2].reset();  // a waiting page goes
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 0, 1, 0}));
  s.shares[0].reset();  // then the one running page: the smallest waiting one reads on
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_FALSE(s.shares[1]->Hold(0));
  EXPECT_EQ(s.resumes, (std::vector<int>{0, 1, 1, 1})) << "the last waiting page reads on";
  EXPECT_EQ(s.budget.Held(), 97);
}

}  // namespace
}  // namespace veq
