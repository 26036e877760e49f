#pragma once
// The core's two process-wide switches, read by the filtering threads without a lock: a desktop
// program is connected, and the filter log wants a report of every request.

#include <atomic>

namespace veq {

inline std::atomic<bool> GuiOnline{false};
inline std::atomic<bool> RequestLogging{false};

}  // namespace veq
