#pragma once
// Anonymous usage events (a category such as "program" or "page", and an action) sent to the
// usage-statistics service's tracking API, one short thread per event, only while the user
// allows anonymous data. The first event of a run counts the run in the user's "started" value
// and marks a new visit. The service's base address is a build setting that
// $TESSALINE_USAGE_STATS overrides (tests point it at a loopback server).

#include <cstdint>
#include <string>
#include <string_view>

namespace veq {

class TSettingsComponent;

inline constexpr std::string_view kUsageStatsEnv = "TESSALINE_USAGE_STATS";

// What one event carries besides the category and action.
struct TUsageValues {
  std::string ClientId;
  std::string Language;
  bool AnyBlocked = false;
  std::string Version;
  int Rand = 0;
  bool NewVisit = false;
  std::int64_t Started = 0;
};

class TXPerience {
 public:
  // Sends the event on a thread of its own when App/AnonymousData is on; `requestsBlocked` is
  // the main window's counter. False when nothing was started.
  static bool TrackExperience(const TSettingsComponent& settings, std::int64_t requestsBlocked,
                              const std::string& page, const std::string& action);
  // The tracking query, every value percent-encoded (RFC 3986 unreserved characters kept).
  static std::string BuildQuery(const std::string& page, const std::string& action,
                                const TUsageValues& values);
  // The service's "matomo.php" address.
  static std::string TrackingUrl();
  // Sets the new-visit flag again, as at program start. For tests.
  static void ResetVisit();
};

}  // namespace veq
