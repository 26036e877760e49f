// The byte estimate of a blocked request: which range each first draw picks, and many draws of
// the real generator staying inside the ranges.

#include "core/service/blocked_bytes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace veq {
namespace {

TEST(BlockedBytesTest, FirstDrawPicksTheRange) {
  struct Case {
    std::int64_t first;
    std::pair<std::int64_t, std::int64_t> range;
  };
  const std::vector<Case> cases = {
      {1, {0, 2300}},      {92, {0, 2300}},      {93, {1000, 80000}},
      {98, {1000, 80000}}, {99, {1000, 120000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    const TRandomRange scripted = [&](std::int64_t low, std::int64_t high) {
      asked.emplace_back(low, high);
      return asked.size() == 1 ? c.first : low + 7;
    };
    EXPECT_EQ(EstimateBlockedBytes(scripted), c.range.first + 7);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::pair<std::int64_t, std::int64_t>{1, 100}));
    EXPECT_EQ(asked[1], c.range);
  }
}

TEST(BlockedBytesTest, DrawsStayInTheirRanges) {
  const TRandomRange random = DefaultRandomRange();
  int small = 0, large = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t bytes = EstimateBlockedBytes(random);
    ASSERT_GE(bytes, 0);
    ASSERT_LT(bytes, 120000);
    (bytes < 2300 ? small : large) += 1;
  }
  // About 92 % come from the small range (plus the few large draws below 2300).
  EXPECT_GT(small, 88000);
  EXPECT_GT(large, 5000);
}

}  // namespace
}  // namespace veq
