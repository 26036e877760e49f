/*
 * Picks a timer interval in milliseconds, or the action of one tick, by plain arithmetic on Unix
 * seconds; no state is kept between calls.
 */
#include "core/service/filter_check_schedule.h"

#include "foundation/settings/update_interval.h"

namespace veq {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kDailyCheckDelay = 14400;

}  // namespace

int InitialFilterCheckInterval(std::int64_t lastUpdated, std::int64_t now) {
  if (lastUpdated == 0) return 10000;
  if (lastUpdated + kDailyCheckDelay < now) return 60000;
  return kFilterCheckHourlyMs;
}

TFilterCheckAction FilterCheckAction(std::int64_t lastUpdated, std::int32_t updateInterval,
                                     std::int64_t now, bool downloadsFailing) {
  const std::int64_t period = UpdateIntervalSeconds(updateInterval);
  if (period == 0) return TFilterCheckAction::None;
  // With the daily setting and lastUpdated 1000000, due is 1014400; the comparison is strict, so
  // the check runs from 1014401 on.
  const std::int64_t due = lastUpdated + (period == kDay ? kDailyCheckDelay : period);
  if (lastUpdated <= 0 || due < now || downloadsFailing) return TFilterCheckAction::CheckNow;
  return TFilterCheckAction::CheckHourly;
}

}  // namespace veq
