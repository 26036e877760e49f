#pragma once
// The small typed payloads the core and the desktop program exchange inside the "settings"
// member of their pipe messages. Each travels as a JSON object with one member per field, named
// exactly as the field; the core writes them with WriteJson (compact, non-ASCII escaped).
// Readers are lenient: absent or mistyped members read as 0, "" or false. TFilterSubscription
// (filter_details.h) travels the same way.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "foundation/filters/filter_details.h"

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

  static TStateSetTo Create(std::int32_t setEnabledFiltersCount, std::int32_t setLoadedRulesCount,
                            std::int32_t setLastFilterChecked, bool setEnabled) {
    return {setEnabledFiltersCount, setLoadedRulesCount, setLastFilterChecked, setEnabled};
  }
};

nlohmann::ordered_json ToJson(const TAddFilter& record);
nlohmann::ordered_json ToJson(const TAddFilterResult& record);
nlohmann::ordered_json ToJson(const TTessalineFilteredApp& record);
nlohmann::ordered_json ToJson(const TEditFilteredApp& record);
nlohmann::ordered_json ToJson(const TAllBlocked& record);
nlohmann::ordered_json ToJson(const TStateSetTo& record);

void FromJson(const nlohmann::json& object, TAddFilter& record);
void FromJson(const nlohmann::json& object, TAddFilterResult& record);
void FromJson(const nlohmann::json& object, TTessalineFilteredApp& record);
void FromJson(const nlohmann::json& object, TEditFilteredApp& record);
void FromJson(const nlohmann::json& object, TAllBlocked& record);
void FromJson(const nlohmann::json& object, TStateSetTo& record);

}  // namespace veq
