#include "foundation/settings/update_interval.h"

namespace veq {

std::int64_t UpdateIntervalSeconds(std::int32_t intervalType) {
  constexpr std::int64_t kDay = 86400;
  switch (intervalType) {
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

}  // namespace veq
