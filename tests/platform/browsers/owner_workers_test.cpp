#include "platform/browsers/owner_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veq {
namespace {

// Where jobs wait until the test opens it; the test waits for them to arrive there.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Whether `count` jobs arrived; waits a minute for them at most.
  bool Arrived(int count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= count; });
  }
  int ArrivedSoFar() {
    std::lock_guard lock(lock_);
    return arrived_;
  }
  void Open() {
    std::lock_guard lock(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

TEST(OwnerWorkersTest, EachOwnerHasOneJobAtATimeAndOwnersGoOnBesideOneAnother) {
  TOwnerWorkers workers(4);
  Gate gate;
  EXPECT_TRUE(workers.Post(1, [&] { gate.Pass(); }));
  EXPECT_TRUE(workers.Busy(1));
  EXPECT_FALSE(workers.Post(1, [] { ADD_FAILURE() << "a second job of a busy owner ran"; }));
  EXPECT_FALSE(workers.Busy(2));
  EXPECT_TRUE(workers.Post(2, [&] { gate.Pass(); }));
  EXPECT_TRUE(gate.Arrived(2)) << "the second owner waited for the first";

  gate.Open();
  workers.Await();
  EXPECT_FALSE(workers.Busy(1));
  std::atomic<bool> ran{false};
  EXPECT_TRUE(workers.Post(1, [&] { ran = true; }));
  workers.Await();
  EXPECT_TRUE(ran);
}

TEST(OwnerWorkersTest, NoMoreThanTheBoundRunAtOnceAndTheOthersWaitTheirTurn) {
  TOwnerWorkers workers(2);
  Gate gate;
  std::atomic<int> done{0};
  for (uid_t owner = 1; owner <= 5; ++owner) {
    EXPECT_TRUE(workers.Post(owner, [&] {
      gate.Pass();
      ++done;
    }));
  }
  ASSERT_TRUE(gate.Arrived(2));
  EXPECT_EQ(gate.ArrivedSoFar(), 2);
  EXPECT_TRUE(workers.Busy(5)) << "queued counts as busy";

  gate.Open();
  workers.Await();
  EXPECT_EQ(done, 5);
  for (uid_t owner = 1; owner <= 5; ++owner) EXPECT_FALSE(workers.Busy(owner));
}

}  // namespace
}  // namespace veq
