#include "foundation/system/prefault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veq {
namespace {

// Sizes on either side of the smallest range worth a system call, and one not a whole number of
// pages: the items are what a plain vector would hold.
TEST(PrefaultTest, VectorsHoldTheirValues) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{8191},
                                 std::size_t{8192}, std::size_t{100003}}) {
    const std::vector<std::uint64_t> items = PrefaultedVector<std::uint64_t>(size, 7);
    EXPECT_EQ(items.size(), size);
    EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](std::uint64_t v) { return v == 7; }));
    EXPECT_EQ(PrefaultedVector<int>(size), std::vector<int>(size)) << size;
  }
}

// Populating a range leaves what it holds, its neighbours' included, as it was.
TEST(PrefaultTest, KeepsWhatTheRangeHolds) {
  std::vector<char> text(300000);
  for (std::size_t at = 0; at < text.size(); ++at) text[at] = static_cast<char>('a' + at % 26);
  const std::vector<char> before = text;
  PrefaultForWrite(text.data() + 1001, 200000);
  PrefaultForWrite(nullptr, 200000);
  PrefaultForWrite(text.data(), 10);
  EXPECT_EQ(text, before);
}

}  // namespace
}  // namespace veq
