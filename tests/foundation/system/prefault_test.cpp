#include "foundation/system/prefault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veq {
namespace {

// Sizes on either side of the smallest range worth a system call and of 2 MiB, and ones not a
// whole number of pages: the items are what a plain vector would hold, and ranges of 2 MiB or
// more start on a 2 MiB boundary.
TEST(PrefaultTest, VectorsHoldTheirValues) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{3}, std::size_t{8191}, std::size_t{8192}, std::size_t{100003},
        std::size_t{262143}, std::size_t{262144}, std::size_t{300001}}) {
    const TPrefaultedVector<std::uint64_t> items(size, 7);
    EXPECT_EQ(items.size(), size);
    if (size * sizeof(std::uint64_t) >= 2 * 1024 * 1024) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(items.data()) % (2 * 1024 * 1024), 0U) << size;
    }
    EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](std::uint64_t v) { return v == 7; }));
    const TPrefaultedVector<int> zeros(size);
    EXPECT_EQ(std::vector<int>(zeros.begin(), zeros.end()), std::vector<int>(size)) << size;
  }
}

// A vector that grows past 2 MiB moves its items into ranges of both kinds.
TEST(PrefaultTest, VectorsGrowAcrossTheHugeSize) {
  TPrefaultedVector<std::uint32_t> items;
  for (std::uint32_t i = 0; i < 1000000; ++i) items.push_back(i * 3);
  for (std::uint32_t i = 0; i < items.size(); i += 997) ASSERT_EQ(items[i], i * 3);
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
