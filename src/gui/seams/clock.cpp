#include "gui/seams/clock.h"

#include <time.h>

#include <utility>

namespace veq {
namespace {

std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

TClock& InstalledClock() {
  static TClock clock = SystemNow;
  return clock;
}

}  // namespace

std::chrono::system_clock::time_point Now() { return InstalledClock()(); }

TClock SetClock(TClock clock) {
  if (!clock) clock = SystemNow;
  std::swap(InstalledClock(), clock);
  return clock;
}

std::int64_t LocalTimestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(Now());
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

}  // namespace veq
