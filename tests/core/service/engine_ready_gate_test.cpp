// The start's wait for the first engine, with the condition variable's wait replaced: what a
// wait answers when the gate is open, opens meanwhile or stays shut past the bound.

#include "core/service/engine_ready_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace veq {
namespace {

using std::chrono::milliseconds;

// Stands in for the condition variable's wait: runs `during` with the lock released (another
// thread's work while this one waits), then answers as a wait at its bound does.
class ScriptedWait {
 public:
  std::function<void()> during;
  std::vector<milliseconds> bounds;

  TEngineReadyGate::TWait Function() {
    return [this](std::unique_lock<std::mutex>& lock, std::condition_variable&, milliseconds bound,
                  const std::function<bool()>& open) {
      bounds.push_back(bound);
      if (during) {
        lock.unlock();
        during();
        lock.lock();
      }
      return open();
    };
  }
};

TEST(EngineReadyGateTest, WaitsOnlyWhileClosedAndGivesUpOnceAtTheBound) {
  const struct {
    const char* name;
    bool close;
    bool openWhileWaiting;
    std::vector<bool> answers;  // of two waits in a row
    std::size_t waits;          // how many of them waited
  } cases[] = {
      {"open: no wait", false, false, {true, true}, 0},
      {"the engine comes while the first waits", true, true, {true, true}, 1},
      {"the bound runs out: the first gives up and opens the gate", true, false, {false, true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWait wait;
    TEngineReadyGate gate(milliseconds(10000), wait.Function());
    if (c.openWhileWaiting) wait.during = [&gate] { gate.Open(); };
    if (c.close) gate.Close();
    EXPECT_EQ(gate.IsOpen(), !c.close);
    std::vector<bool> answers;
    for (int i = 0; i < 2; ++i) answers.push_back(gate.Wait());
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(wait.bounds, std::vector<milliseconds>(c.waits, milliseconds(10000)));
    EXPECT_TRUE(gate.IsOpen());
  }
}

TEST(EngineReadyGateTest, TheNextStartClosesItAgain) {
  ScriptedWait wait;
  TEngineReadyGate gate(milliseconds(10000), wait.Function());
  gate.Close();
  EXPECT_FALSE(gate.Wait());
  gate.Close();
  wait.during = [&gate] { gate.Open(); };
  EXPECT_TRUE(gate.Wait());
  EXPECT_EQ(wait.bounds.size(), 2u);
}

TEST(EngineReadyGateTest, OpenReleasesWaitingThreads) {
  TEngineReadyGate gate(std::chrono::hours(1));
  gate.Close();
  std::vector<std::thread> waiters;
  std::atomic<int> released = 0;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] { released += gate.Wait() ? 1 : 0; });
  }
  gate.Open();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
}

}  // namespace
}  // namespace veq
