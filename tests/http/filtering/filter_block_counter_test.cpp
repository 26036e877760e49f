#include "http/filtering/filter_block_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veq {
namespace {

TEST(FilterBlockCounterTest, AddsGetsAndRemoves) {
  TFilterBlockCounter counter;
  EXPECT_EQ(counter.Get("a.example", false), 0);
  counter.Add("a.example", 1);
  counter.Add("a.example", 2);
  counter.Add("b.example", 1);
  EXPECT_EQ(counter.Get("a.example", false), 3);
  EXPECT_EQ(counter.Get("a.example", true), 3);
  EXPECT_EQ(counter.Get("a.example", false), 0);
  counter.Remove("b.example");
  counter.Remove("never.example");
  EXPECT_EQ(counter.Get("b.example", false), 0);
}

TEST(FilterBlockCounterTest, MoreThanFiveHundredKeysStartAgainFromEmpty) {
  TFilterBlockCounter counter;
  for (int i = 0; i < 500; ++i) counter.Add("site" + std::to_string(i), 1);
  counter.Add("site500", 1);  // 501 keys: still kept
  EXPECT_EQ(counter.Get("site0", false), 1);
  EXPECT_EQ(counter.Get("site500", false), 1);
  counter.Add("new.example", 4);
  EXPECT_EQ(counter.Get("new.example", false), 4);
  EXPECT_EQ(counter.Get("site0", false), 0);
  EXPECT_EQ(counter.Get("site500", false), 0);
}

TEST(FilterBlockCounterTest, ThreadsAddingLoseNoCount) {
  TFilterBlockCounter counter;
  constexpr int kThreads = 8;
  constexpr int kAdds = 2000;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&counter, t] {
        for (int i = 0; i < kAdds; ++i) {
          counter.Add("shared.example", 1);
          counter.Add("own" + std::to_string(t), 1);
          if (i % 100 == 0) counter.Get("own" + std::to_string(t), false);
        }
      });
    }
  }
  EXPECT_EQ(counter.Get("shared.example", true), kThreads * kAdds);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(counter.Get("own" + std::to_string(t), false), kAdds);
}

}  // namespace
}  // namespace veq
