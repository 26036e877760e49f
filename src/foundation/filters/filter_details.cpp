/*
 * Turns registry entries and stored JSON into list records, and records and subscription states
 * into JSON. A registry takes two steps: its tag table becomes a map from id to keyword, then the
 * tag ids of an entry are looked up in that map to set flags. The stored form needs no map,
 * because it carries the flags as plain members beside the user's state.
 */
#include "foundation/filters/filter_details.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "foundation/files/paths.h"
#include "foundation/text/json_fields.h"

namespace veq {
namespace {

constexpr std::string_view kLanguagePrefix = "lang:";

// The member's text, or the older key's when the member is empty.
std::string TextOr(const nlohmann::json& object, std::string_view key, std::string_view oldKey) {
  // An empty new member counts as absent, so an object with "name" set to "" and "label" set to
  // "Ads" reads as "Ads".
  std::string text = JsonText(object, key);
  return text.empty() ? JsonText(object, oldKey) : text;
}

}  // namespace

std::string TFilterDetails::path() const {
  return Paths().FiltersDir + std::to_string(filterId) + ".txt";
}

TTagKeywords ReadTagKeywords(const nlohmann::json& registry) {
  TTagKeywords keywords;
  if (!registry.is_object()) return keywords;
  const auto tags = registry.find("tags");
  if (tags == registry.end() || !tags->is_array()) return keywords;
  for (const nlohmann::json& tag : *tags) {
    // Assigning through operator[] is what lets a later row replace an earlier one with the same
    // id; emplace would keep the first.
    if (tag.is_object()) keywords[JsonInt32(tag, "tagId")] = JsonText(tag, "keyword");
  }
  return keywords;
}

std::optional<TFilterDetails> FilterFromRegistryEntry(const nlohmann::json& entry,
                                                      const TTagKeywords& tags) {
  TFilterDetails details;
  details.filterId = JsonInt32(entry, "filterId");
  details.name = JsonText(entry, "name");
  details.description = JsonText(entry, "description");
  details.subscriptionUrl = JsonText(entry, "subscriptionUrl");
  details.version = JsonText(entry, "version");
  details.timeUpdated = JsonText(entry, "timeUpdated");
  details.checksum = JsonText(entry, "checksum");
  details.homepage = JsonText(entry, "homepage");
  // Must be read before the tag loop, which accepts a language keyword only for one group.
  details.groupId = JsonInt32(entry, "groupId");
  details.expires = JsonInt32(entry, "expires");
  details.displayNumber = JsonInt32(entry, "displayNumber");
  details.rulesCount = JsonInt32(entry, "rulesCount");

  const auto ids = entry.is_object() ? entry.find("tags") : entry.end();
  // An entry without a tag array is still a list, just one with no flags; nullopt is kept for
  // dropped entries.
  if (ids == entry.end() || !ids->is_array()) return details;
  bool languageSeen = false;
  for (const nlohmann::json& id : *ids) {
    const std::int32_t tagId = JsonInt32(id);
    // Stored before the lookup, so an id that the table does not know is kept as well.
    details.tags.push_back(tagId);
    const auto keyword = tags.find(tagId);
    if (keyword == tags.end()) continue;
    const std::string_view word = keyword->second;
    if (word == "orvane") {
      details.orvane = true;
    } else if (word == "default:enabled") {
      details.defaultEnabled = true;
    } else if (word == "default:visible") {
      details.defaultVisible = true;
    } else if (word == "build:dev") {
      // Leaves at once, wherever the tag stands in the array: what was gathered so far is
      // discarded with the entry.
      return std::nullopt;
    } else if (word.starts_with(kLanguagePrefix) && details.groupId == kLanguageGroup &&
               !languageSeen) {
      // In group 4, "lang:nl" loses its five-character prefix and gives "nl"; a following
      // "lang:de" is passed over. A separate flag marks the first tag, since a bare "lang:" also
      // counts as first and leaves the code empty.
      details.countryCode = word.substr(kLanguagePrefix.size());
      languageSeen = true;
    }
  }
  return details;
}

nlohmann::ordered_json ToJson(const TFilterDetails& details) {
  // The ordered type keeps the members in the order listed here. Tags are written but
  // FilterFromDetailsJson does not read them back, so a record that had tags compares unequal to
  // itself after a round trip.
  return {{"filterId", details.filterId},
          {"name", details.name},
          {"description", details.description},
          {"subscriptionUrl", details.subscriptionUrl},
          {"groupId", details.groupId},
          {"tags", details.tags},
          {"version", details.version},
          {"timeUpdated", details.timeUpdated},
          {"checksum", details.checksum},
          {"homepage", details.homepage},
          {"expires", details.expires},
          {"displayNumber", details.displayNumber},
          {"rulesCount", details.rulesCount},
          {"orvane", details.orvane},
          {"defaultEnabled", details.defaultEnabled},
          {"defaultVisible", details.defaultVisible},
          {"countryCode", details.countryCode},
          {"custom", details.custom},
          {"enabled", details.enabled},
          {"visible", details.visible}};
}

TFilterDetails FilterFromDetailsJson(const nlohmann::json& object) {
  TFilterDetails details;
  details.filterId = JsonInt32(object, "filterId");
  // Id 0 stands for "no id" here, so an object holding "filterId" 0 and "category" 7 becomes list
  // 7.
  if (details.filterId == 0) details.filterId = JsonInt32(object, "category");
  details.name = TextOr(object, "name", "label");
  details.subscriptionUrl = TextOr(object, "subscriptionUrl", "url");
  details.homepage = TextOr(object, "homepage", "creditUrl");
  details.description = JsonText(object, "description");
  details.groupId = JsonInt32(object, "groupId");
  details.version = JsonText(object, "version");
  details.timeUpdated = JsonText(object, "timeUpdated");
  details.checksum = JsonText(object, "checksum");
  details.expires = JsonInt32(object, "expires");
  details.displayNumber = JsonInt32(object, "displayNumber");
  details.rulesCount = JsonInt32(object, "rulesCount");
  details.countryCode = JsonText(object, "countryCode");
  details.custom = JsonBool(object, "custom");
  details.orvane = JsonBool(object, "orvane");
  details.defaultEnabled = JsonBool(object, "defaultEnabled");
  details.defaultVisible = JsonBool(object, "defaultVisible");
  details.enabled = JsonBool(object, "enabled");
  details.visible = JsonBool(object, "visible");
  return details;
}

nlohmann::ordered_json ToJson(const TFilterSubscription& subscription) {
  nlohmann::ordered_json object = {{"category", subscription.category},
                                   {"enabled", subscription.enabled},
                                   {"visible", subscription.visible}};
  // The time alone decides whether a failure exists: a reason with time 0 is not written.
  if (subscription.lastFailure.time != 0) {
    object["lastFailure"] = subscription.lastFailure.time;
    object["lastFailureReason"] = subscription.lastFailure.reason;
  }
  return object;
}

// The inverse of the writer above: without "lastFailure" the time reads as 0, which means no
// failure. The id comes from "category", so the name under which a file stores the object plays no
// part.
TFilterSubscription SubscriptionFromJson(const nlohmann::json& object) {
  return {JsonInt32(object, "category"),
          JsonBool(object, "enabled"),
          JsonBool(object, "visible"),
          {JsonInt64(object, "lastFailure"), JsonText(object, "lastFailureReason")}};
}

}  // namespace veq
