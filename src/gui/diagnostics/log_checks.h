#pragma once
// The two one-shot checks the periodic timers start a while after the program: an "ERROR" in
// the service log, and a service that does not run. Each runs on a thread of its own, swallows
// every error, and reports at most once per installed program version ("erf" and "snr" of the
// user's product key, which the version check clears).

#include <chrono>
#include <functional>
#include <string>

namespace veq {

// Sends a usage event (category, action); called on the checking thread.
using TUsageEvent = std::function<void(const std::string& category, const std::string& action)>;

// How long the service check gives the service to come up.
struct TServiceCheckWaits {
  std::chrono::milliseconds First{15000};
  std::chrono::milliseconds Second{10000};
  // Sleeps the checking thread (std::this_thread::sleep_for when empty); tests replace it.
  std::function<void(std::chrono::milliseconds)> Sleep;
};

// Unless "erf" is "1": when the service log holds "ERROR" after its first character, sends
// ("error", "Log_Error_Found") and sets "erf". With `wait`, returns when the check has ended.
void LogIfErrorFound(TUsageEvent track, bool wait = false);

// With `anonymousData`, unless "snr" is "1": while the service has no process, waits twice and
// looks again; when it is still down, sends ("error", "Service_Not_Running"), reports the
// service-down data with the last 100 lines of the service log as "service.log", and sets
// "snr". With `wait`, returns when the check has ended.
void LogIfServiceNotRunning(bool anonymousData, TUsageEvent track, TServiceCheckWaits waits = {},
                            bool wait = false);

}  // namespace veq
