#pragma once
// When the filter-check timer looks for list updates: its first interval after the registry is
// loaded, and what each tick does, from the time of the last successful update (Unix seconds,
// 0 for none) and the user's update interval.

#include <cstdint>

namespace veq {

inline constexpr int kFilterCheckHourlyMs = 3600000;

enum class TFilterCheckAction {
  None,         // updates are switched off
  CheckNow,     // due: check for updates, keep the interval
  CheckHourly,  // not due: look again every hour
};

// 10 s without any update, 60 s when the last is more than four hours old, else hourly.
int InitialFilterCheckInterval(std::int64_t lastUpdated, std::int64_t now);
// The daily setting is due four hours after the last update, the others after their period.
TFilterCheckAction FilterCheckAction(std::int64_t lastUpdated, std::int32_t updateInterval,
                                     std::int64_t now);

}  // namespace veq
