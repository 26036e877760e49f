// The blocked-item counters, the state and statistics messages and the record broadcasters.

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>

#include "core/service/core_service.h"
#include "core/service/proxy_addresses.h"
#include "foundation/exceptions.h"
#include "foundation/filters/list_source.h"
#include "foundation/text/json_writer.h"

namespace veq {

namespace {

// Keeps the counts of blocked items in the settings store and turns them, the engine's state and
// other records into messages for the host. Each record is made into JSON, written as text by
// Broadcast and handed to the host's callback by BroadcastText, where a failure ends as a log
// warning. The statistics go out only when a figure has changed, the state whenever a caller asks
// for it.
constexpr const char* kStatsSection = "Stats";

}  // namespace

// The group of the rule's list picks the counter: group 2 adds one tracker and no bytes, group 3
// one threat plus estimated bytes, and any other group one request plus estimated bytes. A list
// the filter manager does not know counts as group 0 and so as a request.
void TCoreService::CountBlockedRequest(std::int32_t filterId, std::int32_t /*count*/) {
  const IFilterPtr filter = FFilterManager.GetFilter(filterId);
  const std::int32_t group = filter != nullptr ? filter->GetGroupId() : 0;
  switch (group) {
    case 2:
      FSettings.IncrementHighFrequencyValue(kStatsSection, "TrackersBlocked", 1, 0);
      break;
    case 3:
      FSettings.IncrementHighFrequencyValue(kStatsSection, "ThreatsBlocked", 1, 0);
      FSettings.IncrementHighFrequencyValue(kStatsSection, "BytesBlocked", EstimateBlockedBytes(),
                                            0);
      break;
    default:
      FSettings.IncrementHighFrequencyValue(kStatsSection, "RequestsBlocked", 1, 0);
      FSettings.IncrementHighFrequencyValue(kStatsSection, "BytesBlocked", EstimateBlockedBytes(),
                                            0);
      break;
  }
}

// The veq:: is needed: inside the class the plain name would find this method and hide the free
// function that takes the random source.
std::int64_t TCoreService::EstimateBlockedBytes() { return veq::EstimateBlockedBytes(FRandom); }

void TCoreService::SendBlockedStats() {
  try {
    const TAllBlocked stats =
        TAllBlocked::Create(FSettings.GetBytesBlocked(), FSettings.GetRequestsBlocked(),
                            FSettings.GetTrackersBlocked(), FSettings.GetThreatsBlocked());
    // All four figures must equal the last ones for the message to be skipped; a single new
    // tracker is enough to send them all again.
    if (stats.payloadSize == FLastStats.payloadSize && stats.elemCount == FLastStats.elemCount &&
        stats.trackersCount == FLastStats.trackersCount &&
        stats.threatsCount == FLastStats.threatsCount) {
      return;
    }
    FLastStats = stats;
    BroadcastRecord("AllBlocked", stats);
  } catch (const std::exception& e) {
    VEQLogger1->Error("[IPC] Failed to send blocked-stats report: " + ErrorText(e));
  }
}

void TCoreService::SendState() {
  // The last argument is true until the first engine after a start is in place.
  TStateSetTo state = TStateSetTo::Create(
      static_cast<std::int32_t>(VEQEngine.Filters().size()), VEQEngine.GetRulesCount(),
      static_cast<std::int32_t>(FSettings.GetLastFilterUpdated()), FSettings.GetProtectionEnabled(),
      FFilterManager.LastDownloadFailure().time, !FEngineSeen);
  state.proxyAddresses = ExplicitProxyAddresses();
  // From what the engine in place was built from: a download on disk filters nothing until the
  // rebuild that reads it is in place, and that rebuild sends the state again.
  std::set<int> downloaded;
  for (const TLoadedList& list : VEQEngine.LoadedLists()) {
    const TListSource source = ListTextSource(*list.Text);
    // With lists from different sources, the one that ranks highest in TListSource stands for them
    // all.
    state.listSource = std::max(state.listSource, source);
    if (source == TListSource::Downloaded) downloaded.insert(list.FilterId);
  }
  // One list of the engine without a downloaded text is enough: with filters 1, 2 and 3 and
  // downloads for 1 and 3, filter 2 sets listsAwaited.
  for (const TFilterInfo& filter : VEQEngine.Filters()) {
    if (downloaded.count(filter.FilterId) == 0) state.listsAwaited = true;
  }
  BroadcastRecord("StateSetTo", state);
}

void TCoreService::Broadcast(std::string_view command, const nlohmann::ordered_json& value) {
  std::string text;
  try {
    // Writing has its own try, so a value that cannot be written is logged and dropped before
    // anything reaches the host.
    text = WriteJson(value);
  } catch (const std::exception& e) {
    WarnBroadcastFailed(command, e);
    return;
  }
  BroadcastText(command, text);
}

// An exception from the callback stops here, so event handlers and timers can send without
// guarding each call. With no callback set, the message is silently dropped.
void TCoreService::BroadcastText(std::string_view command, std::string_view data) {
  try {
    if (FBroadcast) FBroadcast(command, data);
  } catch (const std::exception& e) {
    WarnBroadcastFailed(command, e);
  }
}

void TCoreService::WarnBroadcastFailed(std::string_view command, const std::exception& error) {
  VEQLogger1->Warning("[IPC] Broadcast failed: command=" + std::string(command) + " " +
                      ErrorText(error));
}

// ToJson runs before Broadcast is entered, so anything it raises reaches the caller and is not
// caught there; this holds for each overload below.
void TCoreService::BroadcastRecord(std::string_view command, const TAddFilterResult& value) {
  Broadcast(command, ToJson(value));
}
void TCoreService::BroadcastRecord(std::string_view command, const TReportDetails& value) {
  Broadcast(command, ToJson(value));
}
void TCoreService::BroadcastRecord(std::string_view command, const TAllBlocked& value) {
  Broadcast(command, ToJson(value));
}
void TCoreService::BroadcastRecord(std::string_view command, const TStateSetTo& value) {
  Broadcast(command, ToJson(value));
}
void TCoreService::BroadcastRecord(std::string_view command, const TAddFilter& value) {
  Broadcast(command, ToJson(value));
}
void TCoreService::BroadcastRecord(std::string_view command, const TRootsProgress& value) {
  Broadcast(command, ToJson(value));
}

}  // namespace veq
