// The serial task: posting never waits, a request replaces the same job still waiting, a stop
// drops what waits and waits for what runs, and a cancel waits only for its own job.

#include "core/serial_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace veq {
namespace {

using std::chrono::seconds;

// A job that holds the task until opened, and what ran, in order.
class Gate {
 public:
  TSerialTask::TJob Job(const std::string& name) {
    return [this, name] {
      std::unique_lock guard(lock_);
      ran_.push_back(name + " started");
      changed_.notify_all();
      changed_.wait(guard, [this] { return open_; });
    };
  }
  TSerialTask::TJob Record(const std::string& name) {
    return [this, name] {
      std::lock_guard guard(lock_);
      ran_.push_back(name);
    };
  }
  bool AwaitStarted(const std::string& name) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, seconds(60), [&] {
      return std::find(ran_.begin(), ran_.end(), name + " started") != ran_.end();
    });
  }
  void Open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Ran() {
    std::lock_guard guard(lock_);
    return ran_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> ran_;
};

TEST(SerialTaskTest, ARequestReplacesTheSameJobWhereItWaits) {
  Gate gate;
  TSerialTask task;
  ASSERT_TRUE(task.Post("held", gate.Job("held")));
  ASSERT_TRUE(gate.AwaitStarted("held"));
  // Posted while a job runs: none of these waits for it.
  task.Post("roots", gate.Record("roots: on"));
  task.Post("pass", gate.Record("pass"));
  task.Post("roots", gate.Record("roots: off"));
  task.Post("held", gate.Record("held again"));
  gate.Open();
  ASSERT_TRUE(task.WaitIdle(seconds(60)));
  EXPECT_EQ(gate.Ran(),
            (std::vector<std::string>{"held started", "roots: off", "pass", "held again"}));
}

TEST(SerialTaskTest, AJobThatRaisesDoesNotEndTheTask) {
  Gate gate;
  TSerialTask task;
  task.Post("raises", [] { throw std::runtime_error("the store is locked"); });
  task.Post("next", gate.Record("next"));
  ASSERT_TRUE(task.WaitIdle(seconds(60)));
  EXPECT_EQ(gate.Ran(), std::vector<std::string>{"next"});
}

TEST(SerialTaskTest, StopDropsWhatWaitsWaitsForWhatRunsAndRefusesUntilStarted) {
  Gate gate;
  TSerialTask task;
  task.Post("held", gate.Job("held"));
  ASSERT_TRUE(gate.AwaitStarted("held"));
  task.Post("roots", gate.Record("roots"));
  task.Post("pass", gate.Record("pass"));
  std::thread opener([&] {
    // The stop is under way before the running job may end.
    while (task.Post("probe", [] {})) std::this_thread::yield();
    gate.Open();
  });
  EXPECT_EQ(task.Stop(), (std::vector<std::string>{"roots", "pass"}));
  opener.join();
  EXPECT_EQ(gate.Ran(), std::vector<std::string>{"held started"});
  EXPECT_FALSE(task.Post("late", gate.Record("late")));

  task.Start();
  ASSERT_TRUE(task.Post("again", gate.Record("again")));
  ASSERT_TRUE(task.WaitIdle(seconds(60)));
  EXPECT_EQ(gate.Ran(), (std::vector<std::string>{"held started", "again"}));
}

TEST(SerialTaskTest, CancelDropsItsWaitingJobAndWaitsOnlyForItsOwn) {
  Gate gate;
  TSerialTask task;
  task.Post("held", gate.Job("held"));
  ASSERT_TRUE(gate.AwaitStarted("held"));
  task.Post("import", gate.Record("import"));
  task.Post("pass", gate.Record("pass"));
  task.Cancel("import");  // does not wait for "held"
  gate.Open();
  task.Cancel("held");
  ASSERT_TRUE(task.WaitIdle(seconds(60)));
  EXPECT_EQ(gate.Ran(), (std::vector<std::string>{"held started", "pass"}));
}

}  // namespace
}  // namespace veq
