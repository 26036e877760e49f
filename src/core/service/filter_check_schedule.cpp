#include "core/service/filter_check_schedule.h"

namespace veq {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kDailyCheckDelay = 14400;

}  // namespace

std::int64_t UpdateIntervalToSeconds(std::int32_t interval) {
  switch (interval) {
    case -1:
    case 0:
      return kDay;
    case 1:
      return 7 * kDay;
    case 2:
      return 30 * kDay;
    default:
      return 0;
  }
}

int InitialFilterCheckInterval(std::int64_t lastUpdated, std::int64_t now) {
  if (lastUpdated == 0) return 10000;
  if (lastUpdated + kDailyCheckDelay < now) return 60000;
  return kFilterCheckHourlyMs;
}

TFilterCheckAction FilterCheckAction(std::int64_t lastUpdated, std::int32_t updateInterval,
                                     std::int64_t now) {
  const std::int64_t period = UpdateIntervalToSeconds(updateInterval);
  if (period == 0) return TFilterCheckAction::None;
  const std::int64_t due = lastUpdated + (period == kDay ? kDailyCheckDelay : period);
  if (lastUpdated <= 0 || due < now) return TFilterCheckAction::CheckNow;
  return TFilterCheckAction::CheckHourly;
}

}  // namespace veq
