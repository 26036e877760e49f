#pragma once
// One filter list as the registry knows it, its subscription state, and their JSON forms.
//
// Registry lists have ids below 1000, the user's own lists ids from 1000. A registry entry (the
// "filters" array of default_filters.json, as the filter-hosting service publishes it) names
// its tags by id; the registry's "tags" table gives each id a keyword, and these keywords set
// flags (compared exactly):
//   "orvane"            orvane := true (one of the product's own lists)
//   "default:enabled"   defaultEnabled := true
//   "default:visible"   defaultVisible := true
//   "lang:<code>"       countryCode := <code>, for lists of group 4 only, from the first such tag
//   "build:dev"         the entry is dropped
// Other keywords do nothing; every id stays in `tags`.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veq {

// The first id of the user's own lists.
inline constexpr std::int32_t kFirstCustomFilterId = 1000;

// A list's last failed download, kept until a download of it succeeds.
struct TDownloadFailure {
  std::int64_t time = 0;  // Unix seconds; 0: none
  std::string reason;     // the download client's, e.g. "HTTP status 404"

  bool operator==(const TDownloadFailure&) const = default;
};

// The subscription state of one list, {"category": id, "enabled", "visible"} in every JSON form;
// a list whose last download failed also carries "lastFailure" (its time) and
// "lastFailureReason", which are absent otherwise.
struct TFilterSubscription {
  std::int32_t category = 0;  // the filter id
  bool enabled = false;
  bool visible = false;
  TDownloadFailure lastFailure{};  // time 0: none

  static TFilterSubscription Create(std::int32_t SetCategory, bool SetEnabled, bool SetVisible) {
    return {SetCategory, SetEnabled, SetVisible};
  }
};

// The group of the language-specific lists.
inline constexpr std::int32_t kLanguageGroup = 4;

struct TFilterDetails {
  std::int32_t filterId = 0;
  std::string name;
  std::string description;
  std::string subscriptionUrl;  // where the list text is downloaded from
  std::int32_t groupId = 0;     // 1 ad blocking, 2 privacy, 3 security, 4 language, 5 annoyances
  std::vector<std::int32_t> tags;
  std::string version;      // e.g. "1.0.33.55"
  std::string timeUpdated;  // last publication; compared as text only
  std::string checksum;     // carried, never compared
  std::string homepage;
  std::int32_t expires = 0;  // carried, not used
  std::int32_t displayNumber = 0;
  std::int32_t rulesCount = 0;
  bool orvane = false;
  bool defaultEnabled = false;  // on while the user has no recorded state
  bool defaultVisible = false;  // shown while the user has no recorded state
  std::string countryCode;      // language of a language-specific list ("nl"), else empty
  bool custom = false;          // added by the user
  bool enabled = false;
  bool visible = false;

  // FiltersDir + filterId + ".txt"
  std::string path() const;
  TFilterSubscription AsSubscription() const { return {filterId, enabled, visible}; }

  bool operator==(const TFilterDetails&) const = default;
};

// Tag id -> keyword.
using TTagKeywords = std::unordered_map<std::int32_t, std::string>;

// The "tags" table of a registry ({"tagId", "keyword"} objects); an id listed twice keeps its
// last keyword.
TTagKeywords ReadTagKeywords(const nlohmann::json& registry);

// One entry object of a registry's "filters": its twelve members ("filterId", "name",
// "description", "subscriptionUrl", "version", "timeUpdated", "checksum", "homepage",
// "groupId", "expires", "displayNumber", "rulesCount"; absent ones read as 0 or "") and its
// tags. nullopt for a "build:dev" entry. custom, enabled and visible stay false.
std::optional<TFilterDetails> FilterFromRegistryEntry(const nlohmann::json& entry,
                                                      const TTagKeywords& tags);

// The details form: one member per field, named as the field (the values of
// custom_filters.json, IFilter::ToJson, the lists inside the IPC records).
nlohmann::ordered_json ToJson(const TFilterDetails& details);
// Reads the details form, and the key set of an older registry format too: "category" when
// "filterId" is 0 or absent, "label" for an empty "name", "url" for an empty "subscriptionUrl",
// "creditUrl" for an empty "homepage". `tags` is not read.
TFilterDetails FilterFromDetailsJson(const nlohmann::json& object);

nlohmann::ordered_json ToJson(const TFilterSubscription& subscription);
TFilterSubscription SubscriptionFromJson(const nlohmann::json& object);

}  // namespace veq
