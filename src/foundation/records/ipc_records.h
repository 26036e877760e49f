#pragma once
// The small typed payloads the core and the desktop program exchange inside the "settings"
// member of their pipe messages; the second group only the desktop program builds. Each travels as
// a JSON object with one member per field, named exactly as the field; the core writes them with
// WriteJson (compact, non-ASCII escaped). Readers are lenient: absent or mistyped members read as
// 0, "" or false. TFilterSubscription (filter_details.h) travels the same way.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "foundation/filters/filter_details.h"
#include "foundation/filters/list_source.h"

namespace veq {

// A list with its subscription state.
struct TAddFilter {
  TFilterDetails filter;
  bool enabled = false;

  static TAddFilter Create(const TFilterDetails& setFilter, bool setEnabled) {
    return {setFilter, setEnabled};
  }
};

// The outcome of adding a list.
struct TAddFilterResult {
  TFilterDetails filter;
  bool success = false;
};

// One filtered application.
struct TTessalineFilteredApp {
  std::string fullPath;  // the program's full path
  bool enabled = false;

  static TTessalineFilteredApp Create(const std::string& setFullPath, bool setEnabled) {
    return {setFullPath, setEnabled};
  }
};

// A change of one filtered application.
struct TEditFilteredApp {
  static constexpr std::int32_t kEdit = 0;
  static constexpr std::int32_t kDelete = 1;

  TTessalineFilteredApp app;
  std::int32_t action = kEdit;

  static TEditFilteredApp Create(const TTessalineFilteredApp& setApp, std::int32_t setAction) {
    return {setApp, setAction};
  }
};

// The blocked counters.
struct TAllBlocked {
  std::int64_t payloadSize = 0;    // estimated bytes saved
  std::int64_t elemCount = 0;      // blocked requests
  std::int64_t trackersCount = 0;  // blocked trackers
  std::int64_t threatsCount = 0;   // blocked threats

  static TAllBlocked Create(std::int64_t setPayloadSize, std::int64_t setElemCount,
                            std::int64_t setTrackersCount, std::int64_t setThreatsCount) {
    return {setPayloadSize, setElemCount, setTrackersCount, setThreatsCount};
  }
};

// The protection state.
struct TStateSetTo {
  std::int32_t enabledFiltersCount = 0;  // lists switched on
  std::int32_t loadedRulesCount = 0;     // rules in the current engine
  std::int32_t lastFilterChecked = 0;    // Unix time in seconds of the last filter update
  bool enabled = false;                  // protection on
  // Unix time in seconds of the latest failed filter download while they fail (the lists' own
  // failures are in the subscription file); 0 once an update has downloaded everything.
  std::int64_t lastFilterFailure = 0;
  // The core has not built its first engine since its start: the lists are still loading.
  bool starting = false;
  // Where programs reach the explicit proxy ("http://127.0.0.1:7860"); empty when unknown.
  std::vector<std::string> proxyAddresses;
  // Where the rules of the lists in the current engine come from; a list downloaded but not yet
  // built into the engine does not count. Travels as its number; an unknown one reads as None.
  TListSource listSource = TListSource::None;
  // A list switched on for the engine has not been downloaded into it yet (the built-in list
  // stands in for it, or it has no file): its first download is still to come, or failed.
  bool listsAwaited = false;

  static TStateSetTo Create(std::int32_t setEnabledFiltersCount, std::int32_t setLoadedRulesCount,
                            std::int32_t setLastFilterChecked, bool setEnabled,
                            std::int64_t setLastFilterFailure = 0, bool setStarting = false) {
    return {setEnabledFiltersCount,
            setLoadedRulesCount,
            setLastFilterChecked,
            setEnabled,
            setLastFilterFailure,
            setStarting,
            {},
            TListSource::None,
            false};
  }
};

// How the root certificates' change after a switch of HTTPS filtering stands ("RootsProgress"):
// `enabled` says which way (into the stores or out of them), `working` that the stores are still
// being changed, and once it ends `failed` names each store the change did not reach.
struct TRootsProgress {
  bool enabled = false;
  bool working = false;
  std::vector<std::string> failed;
};

// The user rules, replacing the stored ones ("SetCustomRules").
struct TSetCustomRules {
  std::vector<std::string> rules;

  static TSetCustomRules Create(std::vector<std::string> setRules) { return {std::move(setRules)}; }
};

// The allowlist, replacing the stored one ("SetWhitelistRules").
struct TSetWhitelistRules {
  std::vector<std::string> domains;

  static TSetWhitelistRules Create(std::vector<std::string> setDomains) {
    return {std::move(setDomains)};
  }
};

// Subscription states to apply ("SetFilterState").
struct TSetFilterStates {
  std::vector<TFilterSubscription> states;

  static TSetFilterStates Create(std::vector<TFilterSubscription> setStates) {
    return {std::move(setStates)};
  }
};

// A list to remove ("RemoveFilter"); the filter id travels as "category".
struct TRemoveFilter {
  std::int32_t category = 0;

  static TRemoveFilter Create(std::int32_t setCategory) { return {setCategory}; }
};

// The whole application list ("AddFilteredApps").
struct TAddFilteredApps {
  std::vector<TTessalineFilteredApp> apps;

  static TAddFilteredApps Create(std::vector<TTessalineFilteredApp> setApps) {
    return {std::move(setApps)};
  }
};

// Request logging on or off ("SetLogging").
struct TSetLogging {
  bool enabled = false;

  static TSetLogging Create(bool setEnabled) { return {setEnabled}; }
};

// One HTTPS exclusion added or removed ("SetHTTPSExclusion").
struct TSetHTTPSExclusion {
  bool isAdded = false;
  std::string domain;

  static TSetHTTPSExclusion Create(bool setIsAdded, std::string setDomain) {
    return {setIsAdded, std::move(setDomain)};
  }
};

// The user's answer to a page's request to be allowlisted ("ConfirmAllowlist"): the service
// asks every desktop program with the id and the site, the first to answer sends the id and
// "allow", and the service tells them all "AllowlistQuestionClosed" with the id and the site.
struct TConfirmAllowlist {
  std::int64_t id = 0;
  std::string domain;
  bool allow = false;
};

nlohmann::ordered_json ToJson(const TAddFilter& record);
nlohmann::ordered_json ToJson(const TAddFilterResult& record);
nlohmann::ordered_json ToJson(const TTessalineFilteredApp& record);
nlohmann::ordered_json ToJson(const TEditFilteredApp& record);
nlohmann::ordered_json ToJson(const TAllBlocked& record);
nlohmann::ordered_json ToJson(const TStateSetTo& record);
nlohmann::ordered_json ToJson(const TRootsProgress& record);
nlohmann::ordered_json ToJson(const TSetCustomRules& record);
nlohmann::ordered_json ToJson(const TSetWhitelistRules& record);
nlohmann::ordered_json ToJson(const TSetFilterStates& record);
nlohmann::ordered_json ToJson(const TRemoveFilter& record);
nlohmann::ordered_json ToJson(const TAddFilteredApps& record);
nlohmann::ordered_json ToJson(const TSetLogging& record);
nlohmann::ordered_json ToJson(const TSetHTTPSExclusion& record);
nlohmann::ordered_json ToJson(const TConfirmAllowlist& record);

void FromJson(const nlohmann::json& object, TAddFilter& record);
void FromJson(const nlohmann::json& object, TAddFilterResult& record);
void FromJson(const nlohmann::json& object, TTessalineFilteredApp& record);
void FromJson(const nlohmann::json& object, TEditFilteredApp& record);
void FromJson(const nlohmann::json& object, TAllBlocked& record);
void FromJson(const nlohmann::json& object, TStateSetTo& record);
void FromJson(const nlohmann::json& object, TRootsProgress& record);
// Array members that are not arrays read as empty; elements of the wrong type are skipped.
void FromJson(const nlohmann::json& object, TSetCustomRules& record);
void FromJson(const nlohmann::json& object, TSetWhitelistRules& record);
void FromJson(const nlohmann::json& object, TSetFilterStates& record);
void FromJson(const nlohmann::json& object, TRemoveFilter& record);
void FromJson(const nlohmann::json& object, TConfirmAllowlist& record);
void FromJson(const nlohmann::json& object, TAddFilteredApps& record);
void FromJson(const nlohmann::json& object, TSetLogging& record);
void FromJson(const nlohmann::json& object, TSetHTTPSExclusion& record);

}  // namespace veq
