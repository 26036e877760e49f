#pragma once
// The time stamp every log line of the system begins with.

#include <chrono>
#include <string>

namespace veq {

// "yyyy-mm-dd hh:nn:ss.zzz" in local time.
std::string LogLineTime(std::chrono::system_clock::time_point time);

}  // namespace veq
