#include "foundation/joined_threads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/support/threads.h"

namespace veq {
namespace {

// JoinAll returns once every thread has ended and let go of what its work held; none is left.
TEST(JoinedThreadsTest, JoinAllWaitsForEveryThreadAndWhatItsWorkHeld) {
  const std::size_t before = test::ThreadCount();
  std::mutex lock;
  std::condition_variable released;
  bool go = false;
  auto token = std::make_shared<int>(0);
  TJoinedThreads threads;
  for (int i = 0; i < 8; ++i) {
    threads.Start([&lock, &released, &go, token] {
      std::unique_lock guard(lock);
      released.wait(guard, [&] { return go; });
    });
  }
  EXPECT_EQ(test::ThreadCount(), before + 8);
  {
    std::lock_guard guard(lock);
    go = true;
  }
  released.notify_all();
  threads.JoinAll();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(test::ThreadCount(), before) << test::ThreadNameList();
}

// A thread may start another on the same set and join the set without waiting for itself.
TEST(JoinedThreadsTest, AThreadOfTheSetStartsAnotherAndJoinsTheRest) {
  const std::size_t before = test::ThreadCount();
  TJoinedThreads threads;
  int inner = 0;
  threads.Start([&] {
    threads.Start([&] { inner = 1; });
    threads.JoinAll();
  });
  threads.JoinAll();
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(test::ThreadCount(), before) << test::ThreadNameList();
}

}  // namespace
}  // namespace veq
