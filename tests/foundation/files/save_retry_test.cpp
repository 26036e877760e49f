// The saves that failed: each file's pause grows with its failures, a success ends it, the host
// hears of a file once when it fails and once when it is saved after all, and a flush tries
// everything once more.

#include "foundation/files/save_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace veq {
namespace {

using namespace std::chrono_literals;

TEST(BackoffTest, DoublesUpToTheLongestPause) {
  constexpr TBackoff backoff{2s, 60s};
  const struct {
    int failures;
    std::chrono::milliseconds delay;
  } cases[] = {{0, 2s}, {1, 2s}, {2, 4s}, {3, 8s}, {5, 32s}, {6, 60s}, {1000000, 60s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(backoff.Delay(c.failures), c.delay);
  }
}

class SaveRetryTest : public ::testing::Test {
 protected:
  SaveRetryTest() {
    retry_.OnFailed = [this](const std::string& file, const std::string& reason) {
      events_.push_back("failed " + file + ": " + reason);
    };
    retry_.OnSaved = [this](const std::string& file) { events_.push_back("saved " + file); };
  }

  // A file whose saves fail while `full_` is set.
  TSaveRetry::TSave SaveOf(const std::string& file) {
    return [this, file] {
      ++attempts_;
      if (full_) {
        retry_.Failed(file, "no space", SaveOf(file));
      } else {
        retry_.Saved(file);
      }
    };
  }

  std::chrono::steady_clock::time_point now_{};
  TSaveRetry retry_{[this] { return now_; }};
  std::vector<std::string> events_;
  bool full_ = true;
  int attempts_ = 0;
};

TEST_F(SaveRetryTest, TriesAgainAfterAGrowingPauseUntilTheSaveSucceeds) {
  retry_.Failed("a.txt", "no space", SaveOf("a.txt"));
  retry_.Failed("a.txt", "no space", SaveOf("a.txt"));  // a later change failed too
  EXPECT_EQ(events_, std::vector<std::string>{"failed a.txt: no space"});

  const struct {
    std::chrono::milliseconds wait;
    int attempts;
  } steps[] = {
      {3s, 0},  // the pause of two failures is 4 s
      {1s, 1},  // fails a third time: 8 s more
      {7s, 1},
      {1s, 2},
  };
  for (const auto& step : steps) {
    now_ += step.wait;
    retry_.RetryDue();
    EXPECT_EQ(attempts_, step.attempts);
  }
  full_ = false;
  now_ += TSaveRetry::kBackoff.Delay(4);
  retry_.RetryDue();
  EXPECT_EQ(attempts_, 3);
  EXPECT_FALSE(retry_.Pending());
  EXPECT_EQ(events_, (std::vector<std::string>{"failed a.txt: no space", "saved a.txt"}));

  now_ += 1h;
  retry_.RetryDue();
  EXPECT_EQ(attempts_, 3) << "nothing kept";
  retry_.Saved("a.txt");
  EXPECT_EQ(events_.size(), 2u) << "a save that never failed is no news";
}

TEST_F(SaveRetryTest, ASaveThatReportsNothingIsStillTriedAgain) {
  int calls = 0;
  retry_.Failed("a.txt", "read-only", [&] { ++calls; });
  now_ += TSaveRetry::kBackoff.Delay(1);
  retry_.RetryDue();
  retry_.RetryDue();
  EXPECT_EQ(calls, 1);
  now_ += TSaveRetry::kBackoff.Delay(2);
  retry_.RetryDue();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(retry_.Pending());
}

TEST_F(SaveRetryTest, FlushTriesEveryFileOnceAndAnswersWhatStaysUnsaved) {
  retry_.Failed("b.txt", "no space", SaveOf("b.txt"));
  retry_.Failed("a.txt", "read-only", SaveOf("a.txt"));
  const auto unsaved = retry_.Flush();
  EXPECT_EQ(attempts_, 2) << "whatever their pauses";
  ASSERT_EQ(unsaved.size(), 2u);
  EXPECT_EQ(unsaved[0], (std::pair<std::string, std::string>{"a.txt", "no space"}));
  EXPECT_EQ(unsaved[1], (std::pair<std::string, std::string>{"b.txt", "no space"}));
  full_ = false;
  EXPECT_TRUE(retry_.Flush().empty());
}

}  // namespace
}  // namespace veq
