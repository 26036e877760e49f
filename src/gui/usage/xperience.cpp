/*
 * Builds a tracking request from the settings and the stored run count and sends it from a
 * detached thread. TrackExperience copies what it needs from the settings first; the thread then
 * adds the client id, version, random number and visit data before BuildQuery puts them into the
 * address. gNewVisit and the "started" value are shared by all events, so one is atomic and the
 * other is read and changed under gStartedLock.
 */
#include "gui/usage/xperience.h"

#include <stdlib.h>

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "foundation/files/file_utils.h"
#include "foundation/filters/maker_settings.h"
#include "foundation/net/internet_component.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/settings/settings_component.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr const char* kSiteId = "1";
constexpr const char* kPageBase = "https://" VEQ_MAKER_DOMAIN "/app/";
constexpr const char* kUserAgentSystem = "X11; Linux x86_64";

std::atomic<bool> gNewVisit{true};
std::mutex gStartedLock;

// A space becomes %20 and an ampersand %26, so a value cannot end its parameter early.
std::string Encode(const std::string& value) {
  return QByteArray::fromStdString(value).toPercentEncoding().toStdString();
}

constexpr const char* Architecture() {
#if defined(__x86_64__) || defined(__aarch64__)
  // ARM builds of 64 bits report x64 too.
  return "x64";
#else
  return "x86";
#endif
}

// Counts this run in "started" on its first event; the value after that.
std::int64_t CountRun(bool newVisit) {
  std::lock_guard lock(gStartedLock);
  const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false);
  if (!registry) return 0;
  const std::string text = registry->getRegSetting("started");
  char* end = nullptr;
  std::int64_t started = std::strtoll(text.c_str(), &end, 10);
  // Text that is not wholly a number counts as 0: "12" gives 12, while "12a" gives 0 and is stored
  // as 1 on a new visit.
  if (text.empty() || *end != '\0') started = 0;
  if (newVisit) registry->setRegSetting("started", std::to_string(++started));
  return started;
}

// Both ends are included, so the number always has five digits.
int RandomNumber() {
  std::random_device device;
  return std::uniform_int_distribution<int>(10000, 99998)(device);
}

}  // namespace

std::string TXPerience::TrackingUrl() {
  // getenv needs a terminated string, which a string_view does not promise; hence the copy.
  const char* variable = ::getenv(std::string(kUsageStatsEnv).c_str());
  // An empty variable counts as unset.
  std::string base = variable != nullptr && *variable != '\0' ? variable : VEQ_USAGE_STATS_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/matomo.php";
}

std::string TXPerience::BuildQuery(const std::string& page, const std::string& action,
                                   const TUsageValues& values) {
  std::string query = std::string("idsite=") + kSiteId + "&rec=1";
  query += "&url=" + Encode(kPageBase + page);
  query += "&_id=" + Encode(values.ClientId);
  if (!action.empty()) query += "&action_name=" + Encode(action);
  query += "&rand=" + std::to_string(values.Rand);
  query += "&apiv=1";
  query += "&dimension2=" + Encode(values.Language);
  query += std::string("&dimension4=") + (values.AnyBlocked ? "true" : "false");
  query += std::string("&dimension3=") + Architecture();
  query += "&ua=" + Encode(std::string("Mozilla/5.0 (") + kUserAgentSystem +
                           ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/78.0.3904.108 "
                           "Safari/537.36");
  query += "&dimension1=" + Encode(values.Version);
  if (values.NewVisit) query += "&new_visit=1";
  query += "&_idvc=" + std::to_string(values.Started);
  return query;
}

bool TXPerience::TrackExperience(const TSettingsComponent& settings, std::int64_t requestsBlocked,
                                 const std::string& page, const std::string& action) {
  if (!settings.GetAnonymousData()) return false;
  TUsageValues values;
  // Read on the calling thread, because the detached one may outlive the settings object.
  values.Language = settings.GetLanguage();
  values.AnyBlocked = requestsBlocked > 0;
  std::thread([page, action, values]() mutable {
    try {
      values.ClientId = GetClientId();
      values.Version = TFileUtils::GetBuildInfoAsString();
      values.Rand = RandomNumber();
      // exchange reads and clears in one step, so of several events at once just one gets the new
      // visit.
      values.NewVisit = gNewVisit.exchange(false);
      values.Started = CountRun(values.NewVisit);
      TVEQInternetComponent component;
      component.GetUrlContent(TrackingUrl() + "?" + BuildQuery(page, action, values));
    } catch (...) {
    }
  }).detach();
  return true;
}

void TXPerience::ResetVisit() { gNewVisit = true; }

}  // namespace veq
