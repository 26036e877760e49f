#pragma once
// When the filter-check timer looks for list updates: its first interval after the registry is
// loaded, and what each tick does, from the time of the last successful update (Unix seconds,
// 0 for none), the user's update interval and whether filter downloads are failing.

#include <cstdint>

namespace veq {

inline constexpr int kFilterCheckHourlyMs = 3600000;

enum class TFilterCheckAction {
  None,         // updates are switched off
  CheckNow,     // check for updates; look again after the filter manager's retry delay, the
                // wait before the next try should this one fail
  CheckHourly,  // not due: look again every hour
};

// 10 s without any update, 60 s when the last is more than four hours old, else hourly.
int InitialFilterCheckInterval(std::int64_t lastUpdated, std::int64_t now);
// The daily setting is due four hours after the last update, the others after their period.
// Failed downloads are tried again before that, unless updates are switched off.
TFilterCheckAction FilterCheckAction(std::int64_t lastUpdated, std::int32_t updateInterval,
                                     std::int64_t now, bool downloadsFailing);

}  // namespace veq
