// The kit's share of connections per program and per user: past a cap, and near the bound on
// them all, the oldest idle connection of the holder gives way to the newcomer; a newcomer is
// refused only when nothing of the holder is idle. A connection is its socket's user's from its
// accept, whatever process is found behind it.

#include "kit/network/fair_share.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace veq::kit {
namespace {

class FairShareTest : public ::testing::Test {
 protected:
  TFairShare Share(TShareLimits limits) {
    return TFairShare(limits, [this](ENDPOINT_ID id) { return idle_.contains(id); });
  }
  // Adds and identifies the connection; what had to close for it.
  static std::vector<ENDPOINT_ID> Open(TFairShare& share, ENDPOINT_ID id, const TOwner& owner) {
    std::vector<ENDPOINT_ID> close;
    EXPECT_TRUE(share.Add(id, owner.userId, close));
    share.Identified(id, owner, close);
    return close;
  }

  std::set<ENDPOINT_ID> idle_;
  const TOwner python_{10, 1000, "/usr/bin/python3", std::nullopt};
  const TOwner curl_{11, 1000, "/usr/bin/curl", std::nullopt};
  const TOwner otherUsersPython_{12, 1001, "/usr/bin/python3", std::nullopt};
};

TEST_F(FairShareTest, AProgramPastItsCapGivesUpItsOldestIdleConnection) {
  TFairShare share = Share({100, 3, 100});
  for (ENDPOINT_ID id = 1; id <= 3; ++id) EXPECT_TRUE(Open(share, id, python_).empty());
  // Nothing of python's is idle: its own newcomer goes.
  EXPECT_EQ(Open(share, 4, python_), std::vector<ENDPOINT_ID>{4});
  idle_ = {2, 3};
  EXPECT_EQ(Open(share, 5, python_), std::vector<ENDPOINT_ID>{2});
  // Other programs, and the same program of another user, have their own shares.
  EXPECT_TRUE(Open(share, 6, curl_).empty());
  EXPECT_TRUE(Open(share, 7, otherUsersPython_).empty());
  share.Remove(4);
  share.Remove(2);
  EXPECT_EQ(share.Count(), 5u);
}

TEST_F(FairShareTest, AUserPastItsCapGivesUpItsOldestIdleConnection) {
  TFairShare share = Share({100, 100, 3});
  EXPECT_TRUE(Open(share, 1, python_).empty());
  EXPECT_TRUE(Open(share, 2, curl_).empty());
  EXPECT_TRUE(Open(share, 3, python_).empty());
  idle_ = {2};
  EXPECT_EQ(Open(share, 4, python_), std::vector<ENDPOINT_ID>{2});
  EXPECT_TRUE(Open(share, 5, otherUsersPython_).empty());
}

TEST_F(FairShareTest, NearTheBoundTheHeaviestHoldersOldestIdleConnectionCloses) {
  TFairShare share = Share({16, 100, 100});
  for (ENDPOINT_ID id = 1; id <= 12; ++id) Open(share, id, python_);
  for (ENDPOINT_ID id = 13; id <= 14; ++id) Open(share, id, curl_);
  idle_ = {3, 4, 13};
  std::vector<ENDPOINT_ID> close;
  EXPECT_TRUE(share.Add(15, 1000, close));
  EXPECT_TRUE(close.empty());
  // 15 of 16: each newcomer makes room ahead, from python, which holds the most. Connections not
  // yet identified count in the total.
  EXPECT_TRUE(share.Add(16, 1000, close));
  EXPECT_EQ(close, std::vector<ENDPOINT_ID>{3});
  idle_.clear();
  close.clear();
  EXPECT_FALSE(share.Add(17, 1000, close)) << "at the bound, nothing idle: refused";
  EXPECT_TRUE(close.empty());
  share.Remove(3);
  EXPECT_TRUE(share.Add(17, 1000, close));
  EXPECT_EQ(share.Count(), 16u);
}

// Connections whose holder runs as another user (a set-user-id program) or was never found, and
// those not identified yet, count against their socket's user from the accept on.
TEST_F(FairShareTest, EveryConnectionCountsForItsSocketsUserFromItsAccept) {
  TFairShare share = Share({100, 100, 3});
  constexpr std::uint32_t kUser = 4242;
  std::vector<ENDPOINT_ID> close;
  for (ENDPOINT_ID id = 1; id <= 3; ++id) EXPECT_TRUE(share.Add(id, kUser, close));
  EXPECT_FALSE(share.Add(4, kUser, close)) << "not yet identified, nothing idle: refused";
  share.Identified(1, {0, kUser, "", std::nullopt}, close);  // no owner found
  share.Identified(2, {1, kUser, "/usr/bin/passwd", std::nullopt},
                   close);  // a root process holds it
  share.Identified(3, {20, kUser, "/usr/bin/python3", std::nullopt}, close);
  EXPECT_TRUE(close.empty());
  EXPECT_FALSE(share.Add(4, kUser, close));
  // Other users are served; the sockets the kernel no longer listed share one user's cap.
  EXPECT_TRUE(share.Add(5, 1000, close));
  for (ENDPOINT_ID id = 6; id <= 8; ++id) EXPECT_TRUE(share.Add(id, NF_NO_USER, close));
  EXPECT_FALSE(share.Add(9, NF_NO_USER, close));
  EXPECT_TRUE(close.empty());
  // The user's oldest idle connection gives way, whoever held it.
  idle_ = {2};
  EXPECT_TRUE(share.Add(4, kUser, close));
  EXPECT_EQ(close, std::vector<ENDPOINT_ID>{2});
}

}  // namespace
}  // namespace veq::kit
