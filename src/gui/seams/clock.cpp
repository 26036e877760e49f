#include "gui/seams/clock.h"

#include <utility>

namespace veq {
namespace {

std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

TClock& Installed() {
  static TClock clock = SystemNow;
  return clock;
}

}  // namespace

std::chrono::system_clock::time_point Now() { return Installed()(); }

TClock SetClock(TClock clock) {
  if (!clock) clock = SystemNow;
  std::swap(Installed(), clock);
  return clock;
}

}  // namespace veq
