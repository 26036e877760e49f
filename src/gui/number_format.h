#pragma once
// The short texts of byte sizes ("1.5 KB") and counts ("10k+") the windows show, always with
// "." as the decimal separator.

#include <cstdint>
#include <string>

namespace veq {

// In the largest unit of 1024 that the size exceeds: up to two decimals, then the unit.
std::string FormatByteSize(std::int64_t bytes);
// Below 10000 in full; above, in thousands, millions or billions, rounded, with "+".
std::string FormatCount(std::int64_t value);

}  // namespace veq
