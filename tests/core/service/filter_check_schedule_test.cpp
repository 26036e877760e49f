// The filter-check timer's first interval and what each tick does, by the time of the last
// successful update, the user's update interval and failing downloads.

#include "core/service/filter_check_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace veq {
namespace {

// Checks two functions by table. Both take the current time as an argument, so a fixed kNow makes
// each age exact to the second. One table maps the age of the last update to the timer's first
// interval, the other maps age, interval setting and failing downloads to a tick's action.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kHour = 3600;

TEST(FilterCheckScheduleTest, FirstIntervalAfterLoading) {
  struct Case {
    const char* name;
    std::int64_t lastUpdated;
    int interval;
  };
  // Exactly four hours still counts as recent: an age of 14400 seconds gives 3600000, 14401 gives
  // 60000. A time of 0 has its own, shortest interval.
  const std::vector<Case> cases = {
      {"never updated", 0, 10000},
      {"five hours ago", kNow - 5 * kHour, 60000},
      {"just over four hours ago", kNow - 4 * kHour - 1, 60000},
      {"exactly four hours ago", kNow - 4 * kHour, 3600000},
      {"three hours ago", kNow - 3 * kHour, 3600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InitialFilterCheckInterval(c.lastUpdated, kNow), c.interval);
  }
}

TEST(FilterCheckScheduleTest, TickChecksWhenDueOrWhenDownloadsFail) {
  using A = TFilterCheckAction;
  struct Case {
    const char* name;
    std::int64_t lastUpdated;
    std::int32_t updateInterval;
    bool failing;
    A action;
  };
  // The daily setting is due well before a day has passed: five hours is enough, three is not.
  // Failing downloads turn the same three hours from CheckHourly into CheckNow. Setting 3 wins
  // over both a missing update and failing downloads.
  const std::vector<Case> cases = {
      {"daily, five hours ago", kNow - 5 * kHour, 0, false, A::CheckNow},
      {"daily, three hours ago", kNow - 3 * kHour, 0, false, A::CheckHourly},
      {"daily as -1, five hours ago", kNow - 5 * kHour, -1, false, A::CheckNow},
      {"never updated", 0, 0, false, A::CheckNow},
      {"negative time", -5, 1, false, A::CheckNow},
      {"weekly, six days ago", kNow - 6 * 24 * kHour, 1, false, A::CheckHourly},
      {"weekly, eight days ago", kNow - 8 * 24 * kHour, 1, false, A::CheckNow},
      {"monthly, 29 days ago", kNow - 29 * 24 * kHour, 2, false, A::CheckHourly},
      {"monthly, 31 days ago", kNow - 31 * 24 * kHour, 2, false, A::CheckNow},
      {"switched off", 0, 3, false, A::None},
      {"failing, daily, three hours ago", kNow - 3 * kHour, 0, true, A::CheckNow},
      {"failing, weekly, six days ago", kNow - 6 * 24 * kHour, 1, true, A::CheckNow},
      {"failing, switched off", kNow - 3 * kHour, 3, true, A::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilterCheckAction(c.lastUpdated, c.updateInterval, kNow, c.failing), c.action);
  }
}

}  // namespace
}  // namespace veq
