#pragma once
// The desktop program's clock: the system's, or one a test sets so that nothing waits for real
// time to pass.

#include <chrono>
#include <functional>

namespace veq {

using TClock = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point Now();
// Installs `clock` and returns the previous one; an empty clock restores the system's.
TClock SetClock(TClock clock);

}  // namespace veq
