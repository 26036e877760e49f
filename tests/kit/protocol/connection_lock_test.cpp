// The states of HTTP/2 answers asked for on a connection's lock: set at once where the lock is
// free or the asker's own, else by its owner as it lets go; never waited for. Wakes likewise, but
// never inside a step of the connection.

#include "kit/protocol/connection_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "kit/abi/veqkit.h"

namespace veq::kit {
namespace {

// However slow the machine: only a thread that waits for the lock takes this long.
constexpr auto kGuard = std::chrono::seconds(60);

class ConnectionLockTest : public ::testing::Test {
 protected:
  // The states set, as "+5 -5" (held, let go).
  std::string Done() const {
    std::string out;
    for (const auto& [id, held] : done_) {
      out += std::string(out.empty() ? "" : " ") + (held ? "+" : "-") + std::to_string(id);
    }
    return out;
  }

  // Asks from another thread while the test has the lock; false when the asker waited.
  bool AskFromAnotherThread(std::vector<std::pair<std::int32_t, bool>> asks) {
    auto asked = std::async(std::launch::async, [this, asks = std::move(asks)] {
      for (const auto& [id, held] : asks) {
        lock_.SetStreamState(id, held ? PF_STREAM_HOLD : PF_STREAM_GO);
      }
    });
    return asked.wait_for(kGuard) == std::future_status::ready;
  }

  std::vector<std::pair<std::int32_t, bool>> done_;
  int wakes_ = 0;
  TConnectionLock lock_{[this](std::int32_t id, std::int32_t state) {
                          done_.emplace_back(id, state == PF_STREAM_HOLD);
                        },
                        [this] {
                          // A wake's own step takes the lock as any step does.
                          const std::lock_guard guard(lock_);
                          ++wakes_;
                        }};
};

TEST_F(ConnectionLockTest, AStateAskedOnAFreeLockOrTheAskersOwnIsSetAtOnce) {
  lock_.SetStreamState(1, PF_STREAM_HOLD);
  EXPECT_EQ(Done(), "+1");
  lock_.lock();
  lock_.lock();
  lock_.SetStreamState(3, PF_STREAM_HOLD);
  EXPECT_EQ(Done(), "+1 +3");
  lock_.unlock();
  lock_.unlock();
  EXPECT_EQ(Done(), "+1 +3");
}

TEST_F(ConnectionLockTest, AStateAskedWhileAnotherThreadHasTheLockWaitsForItToLetGo) {
  lock_.lock();
  ASSERT_TRUE(AskFromAnotherThread({{5, true}, {5, false}, {7, true}}));
  EXPECT_EQ(Done(), "");
  lock_.lock();
  lock_.unlock();
  // Only the outermost letting go carries them out, in the order asked.
  EXPECT_EQ(Done(), "");
  lock_.unlock();
  EXPECT_EQ(Done(), "+5 -5 +7");
}

TEST_F(ConnectionLockTest, AWakeRunsOnlyOutsideEveryStepOfTheConnection) {
  lock_.Wake();
  EXPECT_EQ(wakes_, 1);
  // The asker's own step: the wake waits for it to end.
  lock_.lock();
  lock_.Wake();
  EXPECT_EQ(wakes_, 1);
  lock_.unlock();
  EXPECT_EQ(wakes_, 2);
  // Another thread's wake while the test is inside a step: carried out as the step ends.
  lock_.lock();
  lock_.lock();
  auto woken = std::async(std::launch::async, [this] { lock_.Wake(); });
  ASSERT_EQ(woken.wait_for(kGuard), std::future_status::ready);
  lock_.unlock();
  EXPECT_EQ(wakes_, 2);
  lock_.unlock();
  EXPECT_EQ(wakes_, 3);
  // Wakes asked together run once each time the lock is let go, never twice for one ask.
  lock_.lock();
  lock_.Wake();
  lock_.Wake();
  lock_.unlock();
  EXPECT_EQ(wakes_, 4);
}

}  // namespace
}  // namespace veq::kit
