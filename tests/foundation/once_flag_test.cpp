/*
 * Checks a run-once flag from two sides: eight threads racing into one Call, and a Call whose work
 * throws. Both tests count how often the work ran.
 */
#include "foundation/once_flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veq {
namespace {

TEST(OnceFlagTest, RacingCallersRunTheWorkOnceAndAllSeeItsResult) {
  for (int round = 0; round < 50; ++round) {
    TOnceFlag flag;
    std::atomic<int> runs{0};
    int value = 0;  // written by the work, read by every caller after Call
    std::atomic<int> sawValue{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        flag.Call([&] {
          ++runs;
          value = 42;
        });
        // A plain int is enough here only because Call must finish the work and make its write
        // visible before it returns to any caller.
        if (value == 42) ++sawValue;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sawValue.load(), 8);
  }
}

TEST(OnceFlagTest, WorkThatThrowsIsTriedAgainByTheNextCall) {
  TOnceFlag flag;
  int runs = 0;
  EXPECT_THROW(flag.Call([&] {
    ++runs;
    throw std::runtime_error("not yet");
  }),
               std::runtime_error);
  flag.Call([&] { ++runs; });
  // The previous call ran to its end, so this one adds nothing: one throw plus one success makes
  // 2.
  flag.Call([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace veq
