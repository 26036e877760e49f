#pragma once
// The desktop program's clock: the system's, or one a test sets so that nothing waits for real
// time to pass.

#include <chrono>
#include <cstdint>
#include <functional>

namespace veq {

using TClock = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point Now();
// Installs `clock` and returns the previous one; an empty clock restores the system's.
TClock SetClock(TClock clock);
// Now() as whole seconds since 1970-01-01 00:00 of the local wall-clock time, the measure of
// TCommonUtils::getUnixTImestamp.
std::int64_t LocalTimestamp();

}  // namespace veq
