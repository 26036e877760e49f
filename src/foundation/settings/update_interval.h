#pragma once
// Seconds between update checks for the settings' interval types (filters and the program).

#include <cstdint>

namespace veq {

// 0 (and -1): a day; 1: a week; 2: thirty days; anything else 0 (off).
std::int64_t UpdateIntervalSeconds(std::int32_t intervalType);

}  // namespace veq
