#include "foundation/dhp_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veq {
namespace {

using TCache = TDHPCache<std::string, int>;

bool Has(const TCache& cache, const std::string& key, int expected) {
  int value = -1;
  return cache.TryGetValue(key, value) && value == expected;
}

TEST(DHPCacheTest, EvictsTheLeastRecentlyStoredEvenWhenJustRead) {
  TCache cache(500);
  for (int i = 0; i < 500; ++i) cache.Update("k" + std::to_string(i), i);
  EXPECT_TRUE(Has(cache, "k0", 0));  // a read does not make k0 newer
  cache.Update("k500", 500);
  int value = -1;
  EXPECT_FALSE(cache.TryGetValue("k0", value));
  for (int i = 1; i <= 500; ++i) EXPECT_TRUE(Has(cache, "k" + std::to_string(i), i)) << i;
}

TEST(DHPCacheTest, StoringAgainMakesTheEntryNewest) {
  TCache cache(3);
  cache.Update("a", 1);
  cache.Update("b", 2);
  cache.Update("c", 3);
  cache.Update("a", 10);  // replaced and moved to the front: b is now the oldest
  cache.Update("d", 4);
  int value = -1;
  EXPECT_FALSE(cache.TryGetValue("b", value));
  EXPECT_TRUE(Has(cache, "a", 10));
  EXPECT_TRUE(Has(cache, "c", 3));
  EXPECT_TRUE(Has(cache, "d", 4));
  cache.Update("e", 5);  // then c
  EXPECT_FALSE(cache.TryGetValue("c", value));
  EXPECT_TRUE(Has(cache, "a", 10));
}

TEST(DHPCacheTest, OneSlotHoldsTheLastKey) {
  TCache cache(1);
  cache.Update("a", 1);
  cache.Update("b", 2);
  int value = -1;
  EXPECT_FALSE(cache.TryGetValue("a", value));
  EXPECT_TRUE(Has(cache, "b", 2));
  cache.Update("b", 3);
  EXPECT_TRUE(Has(cache, "b", 3));
}

TEST(DHPCacheTest, ClearEmptiesAndTheCacheFillsAgain) {
  TCache cache(2);
  cache.Update("a", 1);
  cache.Update("b", 2);
  cache.Clear();
  int value = -1;
  EXPECT_FALSE(cache.TryGetValue("a", value));
  EXPECT_FALSE(cache.TryGetValue("b", value));
  cache.Update("c", 3);
  cache.Update("d", 4);
  cache.Update("e", 5);
  EXPECT_FALSE(cache.TryGetValue("c", value));
  EXPECT_TRUE(Has(cache, "d", 4));
  EXPECT_TRUE(Has(cache, "e", 5));
}

TEST(DHPCacheTest, KeysCompareExactly) {
  TCache cache(4);
  cache.Update("Key", 1);
  int value = -1;
  EXPECT_FALSE(cache.TryGetValue("key", value));
  EXPECT_TRUE(Has(cache, "Key", 1));
}

// Update hands back what it displaced, so that the caller frees it after the lock.
TEST(DHPCacheTest, UpdateAnswersTheDisplacedValue) {
  TCache cache(2);
  EXPECT_EQ(cache.Update("a", 1), 0);  // a free slot
  EXPECT_EQ(cache.Update("b", 2), 0);
  EXPECT_EQ(cache.Update("a", 10), 1);  // replaced
  EXPECT_EQ(cache.Update("c", 3), 2);   // b, the oldest, evicted
  EXPECT_TRUE(Has(cache, "a", 10));
  EXPECT_TRUE(Has(cache, "c", 3));
}

// Keys that share a hash are told apart by the whole key, through lookups, replacements and
// evictions.
TEST(DHPCacheTest, KeysOfOneHashStayApart) {
  TCache cache(3);
  constexpr std::size_t kHash = 7;
  cache.Update("a", kHash, 1);
  cache.Update("b", kHash, 2);
  int value = -1;
  EXPECT_FALSE(cache.TryGetValue("c", kHash, value));
  EXPECT_TRUE(cache.TryGetValue("a", kHash, value) && value == 1);
  EXPECT_TRUE(cache.TryGetValue("b", kHash, value) && value == 2);
  cache.Update("b", kHash, 20);
  cache.Update("c", kHash, 3);
  cache.Update("d", kHash, 4);  // evicts a, the oldest
  EXPECT_FALSE(cache.TryGetValue("a", kHash, value));
  for (const auto& [key, expected] : {std::pair{"b", 20}, {"c", 3}, {"d", 4}}) {
    value = -1;
    EXPECT_TRUE(cache.TryGetValue(key, kHash, value)) << key;
    EXPECT_EQ(value, expected) << key;
  }
}

// Integer keys hash to themselves, so multiples of the index size share a home position: long
// probe runs that wrap around the index's end, and evictions from the middle of them.
TEST(DHPCacheTest, CollidingKeysStayReachableThroughEvictions) {
  constexpr int kCapacity = 5;  // an index of 16 positions
  TDHPCache<int, int> cache(kCapacity);
  std::deque<std::pair<int, int>> expected;  // newest first
  unsigned state = 12345;
  for (int step = 0; step < 2000; ++step) {
    state = state * 1103515245 + 12345;
    const int key = static_cast<int>((state >> 16) % 6) * 16 + static_cast<int>(state >> 28) % 2 +
                    ((state >> 8) % 3 == 0 ? 15 : 0);
    cache.Update(key, step);
    const auto old = std::find_if(expected.begin(), expected.end(),
                                  [key](const auto& entry) { return entry.first == key; });
    if (old != expected.end()) {
      expected.erase(old);
    } else if (expected.size() == kCapacity) {
      expected.pop_back();
    }
    expected.emplace_front(key, step);
    for (int probe = 0; probe < 6 * 16 + 16; ++probe) {
      const auto found = std::find_if(expected.begin(), expected.end(),
                                      [probe](const auto& entry) { return entry.first == probe; });
      int value = -1;
      const bool has = cache.TryGetValue(probe, value);
      ASSERT_EQ(has, found != expected.end()) << "step " << step << ", key " << probe;
      if (has) {
        ASSERT_EQ(value, found->second) << "step " << step << ", key " << probe;
      }
    }
  }
}

// Lookups and stores from many threads at once, evicting all the time: every hit answers its
// own key's value, and the cache works on alone afterwards.
TEST(DHPCacheTest, ManyThreadsShareOneCache) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 64;
  constexpr int kRounds = 3000;
  TDHPCache<std::string, std::shared_ptr<const std::string>> cache(16);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string key = "key/" + std::to_string((t * 7 + round * 13) % kKeys);
        std::shared_ptr<const std::string> value;
        if (cache.TryGetValue(key, value)) {
          if (!value || *value != key) ++wrong;
        } else {
          cache.Update(key, std::make_shared<const std::string>(key));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < 16; ++i) cache.Update("last/" + std::to_string(i), nullptr);
  std::shared_ptr<const std::string> value;
  EXPECT_FALSE(cache.TryGetValue("key/0", value));
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(cache.TryGetValue("last/" + std::to_string(i), value));
}

TEST(DHPCacheTest, RefusesAZeroCapacity) { EXPECT_THROW(TCache(0), std::invalid_argument); }

}  // namespace
}  // namespace veq
