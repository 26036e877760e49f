/*
 * Implements a list record whose descriptive fields stay fixed, while two atomics and a
 * mutex-guarded failure carry what changes. The JSON forms and the copied record are put together
 * from these through separate reads, so a concurrent setter can fall between two of them.
 */
#include "foundation/filters/filter.h"

#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "foundation/filters/filter_hosting.h"

namespace veq {

TComponentFilter::TComponentFilter(const TFilterDetails& details)
    : details_(details), enabled_(details.enabled), visible_(details.visible) {}

TComponentFilter::TComponentFilter(const nlohmann::json& detailsJson)
    : TComponentFilter(FilterFromDetailsJson(detailsJson)) {}

std::string TComponentFilter::GetFilePath() const { return details_.path(); }

std::string TComponentFilter::GetTempFilePath() const {
  return Paths().TempDir + std::to_string(details_.filterId) + ".txt";
}

nlohmann::ordered_json TComponentFilter::ToSubscriptionJson() const {
  return veq::ToJson(
      TFilterSubscription{details_.filterId, GetEnabled(), GetVisible(), GetLastFailure()});
}

// The member ToJson hides the free functions of that name, hence the veq:: here.
nlohmann::ordered_json TComponentFilter::ToJson() const { return veq::ToJson(GetDetails()); }

TFilterDetails TComponentFilter::GetDetails() const {
  // The copied flags still hold their construction-time values until the next two lines.
  TFilterDetails details = details_;
  details.enabled = GetEnabled();
  details.visible = GetVisible();
  return details;
}

TDownloadFailure TComponentFilter::GetLastFailure() const {
  std::lock_guard lock(failureLock_);
  return lastFailure_;
}

void TComponentFilter::SetLastFailure(TDownloadFailure value) {
  std::lock_guard lock(failureLock_);
  lastFailure_ = std::move(value);
}

std::string TComponentFilter::GetHomepage() const {
  return details_.custom ? details_.homepage : FilterListsPageUrl();
}

}  // namespace veq
