/*
 * Runs a timer that calls its handler on a worker thread, and checks what enabling, disabling and
 * destroying it do to that worker. SetEnabled(false) from the test thread joins the worker, so
 * values a handler wrote without a lock can be read after it. Each counter is declared before its
 * timer, so it outlives the worker that uses it.
 */
#include "foundation/thread_timer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace veq {
namespace {

// In milliseconds; far longer than the test runs, so no tick falls due.
constexpr int kHour = 3600 * 1000;

// Counts handler calls; tests wait for a count instead of sleeping.
class TickCounter {
 public:
  int Tick() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
    return count_;
  }
  // Gives up after ten seconds with false instead of hanging. The count is checked under the
  // mutex, so ticks made before the call are seen too, and `>=` allows for further ticks before
  // the waiter wakes.
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(ThreadTimerTest, DisablingBeforeTheFirstIntervalMakesNoCall) {
  TickCounter ticks;
  TThreadTimer timer(
      kHour, [&] { ticks.Tick(); }, "Idle");
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  timer.SetEnabled(false);  // joins at once: the wait is woken, not run out
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(ticks.Count(), 0);
}

TEST(ThreadTimerTest, AHandlerThatThrowsDoesNotStopLaterTicks) {
  TickCounter ticks;
  TThreadTimer timer(
      1,
      [&] {
        ticks.Tick();
        // Thrown after counting, so a count of 3 means the worker outlived at least two
        // exceptions.
        throw std::runtime_error("tick failed");
      },
      "Throwing");
  timer.SetEnabled(true);
  EXPECT_TRUE(ticks.WaitFor(3));
  EXPECT_TRUE(timer.Enabled());
}

TEST(ThreadTimerTest, EnablingTwiceStartsOneWorker) {
  std::mutex mutex;
  std::set<std::thread::id> workers;
  TickCounter ticks;
  TThreadTimer timer(
      1,
      [&] {
        {
          // Matters in the failing case, where two workers would insert at the same time.
          std::lock_guard lock(mutex);
          workers.insert(std::this_thread::get_id());
        }
        ticks.Tick();
      },
      "Twice");
  timer.SetEnabled(true);
  timer.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(3));
  timer.SetEnabled(false);
  // Read without the mutex, since disabling has joined the worker.
  EXPECT_EQ(workers.size(), 1u);
  EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadTimerTest, DisablingInsideTheHandlerStopsAndAnotherThreadMayRestart) {
  TickCounter ticks;
  TThreadTimer timer(1);
  timer.SetOnTimer([&](TThreadTimer& sender) {
    sender.SetEnabled(false);  // returns at once, without joining itself
    ticks.Tick();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(1));
  // The handler disables the timer before it counts, so the flag is already false when WaitFor
  // returns.
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(false);  // joins the finished worker
  EXPECT_EQ(ticks.Count(), 1);

  timer.SetEnabled(true);  // a fresh worker
  // The handler disables the timer again on the new worker's first tick, so the total ends at
  // exactly 2.
  ASSERT_TRUE(ticks.WaitFor(2));
  timer.SetEnabled(false);
  EXPECT_EQ(ticks.Count(), 2);
}

TEST(ThreadTimerTest, RestartingInsideTheHandlerRaisesAndTheTimerStaysDisabled) {
  TickCounter ticks;
  std::string message;
  TThreadTimer timer(1);
  timer.SetOnTimer([&](TThreadTimer& sender) {
    sender.SetEnabled(true);  // enabled already: nothing happens
    sender.SetEnabled(false);
    try {
      // Caught inside the handler so that the tick below is still counted; otherwise WaitFor(1)
      // would run out.
      sender.SetEnabled(true);
    } catch (const std::logic_error& e) {
      message = e.what();
    }
    ticks.Tick();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(1));
  timer.SetEnabled(false);
  EXPECT_EQ(message, "A timer must be restarted outside its callback");
  EXPECT_EQ(ticks.Count(), 1);
}

TEST(ThreadTimerTest, WorkerThreadIsNamedWithinLinuxLimit) {
  struct Case {
    std::string name, expected;
  };
  // Linux allows 16 bytes with the terminator, so 15 remain. The 18 letters of the second name are
  // cut to 15. In the third, "ö" takes bytes 15 and 16, so the cut falls back to 14.
  const Case cases[] = {
      {"Log", "Log"},
      {"HighFrequencyTimer", "HighFrequencyTi"},
      {"abcdefghijklmn\xC3\xB6x", "abcdefghijklmn"},  // never half of "ö"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickCounter ticks;
    std::string seen;
    TThreadTimer timer(
        1,
        [&] {
          char name[16] = {};
          pthread_getname_np(pthread_self(), name, sizeof name);
          seen = name;
          ticks.Tick();
        },
        c.name);
    timer.SetEnabled(true);
    ASSERT_TRUE(ticks.WaitFor(1));
    timer.SetEnabled(false);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(ThreadTimerTest, DestroyingAnEnabledTimerJoinsItsWorker) {
  // A worker outliving its timer would touch freed memory, which the sanitizers report.
  TickCounter ticks;
  {
    TThreadTimer timer(
        1, [&] { ticks.Tick(); }, "Destroyed");
    timer.SetEnabled(true);
    // Makes sure the worker is running when the block ends and the destructor has to stop it.
    ASSERT_TRUE(ticks.WaitFor(1));
  }
  SUCCEED();
}

}  // namespace
}  // namespace veq
