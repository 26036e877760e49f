/*
 * Shortens byte sizes and counts for display by dividing them by the largest unit that UnitIndex
 * finds for the value.
 */
#include "gui/number_format.h"

#include <cmath>
#include <cstdlib>

namespace veq {
namespace {

constexpr const char* kByteUnits[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
constexpr int kLastByteUnit = 8;
constexpr const char* kCountUnits[] = {"", "k", "m", "b"};
constexpr int kLastCountUnit = 3;

// The smallest unit index i for which base^(i + 1) is not less than the value.
int UnitIndex(std::int64_t value, long double base, int last) {
  // The limit must be passed, not just reached: 1024 bytes stay "1024 Bytes" and 1025 become "1
  // KB". The last unit takes whatever is larger.
  int i = 0;
  long double limit = base;
  while (i < last && limit < static_cast<long double>(value)) {
    ++i;
    limit *= base;
  }
  return i;
}

}  // namespace

std::string FormatByteSize(std::int64_t bytes) {
  const int i = UnitIndex(bytes, 1024.0L, kLastByteUnit);
  // Two decimals at most, rounded half away from zero, trailing zeros dropped.
  const long long hundredths =
      std::llround(static_cast<long double>(bytes) * 100.0L / std::pow(1024.0L, i));
  std::string text = std::to_string(hundredths / 100);
  // 1.05 keeps its inner zero, as the tenths digit is written even when it is 0, while 1.50
  // becomes "1.5".
  if (const long long fraction = std::llabs(hundredths % 100); fraction != 0) {
    text.push_back('.');
    text.push_back(static_cast<char>('0' + fraction / 10));
    if (fraction % 10 != 0) text.push_back(static_cast<char>('0' + fraction % 10));
  }
  text.push_back(' ');
  text.append(kByteUnits[i]);
  return text;
}

std::string FormatCount(std::int64_t value) {
  if (value == 0) return "0";
  // Counts below 10000 are shown in full: 9999 stays "9999", 10000 becomes "10k+", and 1000000,
  // not above the limit for "k", gives "1000k+".
  const int i = value < 10000 ? 0 : UnitIndex(value, 1000.0L, kLastCountUnit);
  const long long rounded = std::llround(static_cast<long double>(value) / std::pow(1000.0L, i));
  std::string text = std::to_string(rounded);
  text.append(kCountUnits[i]);
  if (i > 0) text.push_back('+');
  return text;
}

}  // namespace veq
