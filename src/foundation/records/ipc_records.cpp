/*
 * Converts the pipe messages' payload records to JSON and back. ToJson builds an object whose
 * members keep the order written here, and FromJson fills a record the caller supplies, assigning
 * every field so that a reused record keeps no old values. Nested records and lists go through the
 * overloads of their element types, and the small helpers at the top replace a missing or mistyped
 * object or array with an empty one. The member names are the contract between both directions, so
 * a name has to change in ToJson and FromJson together.
 */
#include "foundation/records/ipc_records.h"

#include <nlohmann/json.hpp>

#include "foundation/text/json_fields.h"

namespace veq {
namespace {

// Returns a reference, either into `object` or to a static empty object, so nothing is copied and
// the result is valid as long as `object` is. With the empty object a reader needs no test of its
// own: each field it looks up is simply absent.
const nlohmann::json& NestedObject(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  if (!object.is_object()) return kEmpty;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : kEmpty;
}

// The counterpart of NestedObject for arrays; callers can loop over the result at once, and a
// missing member means no rounds.
const nlohmann::json& ArrayMember(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kEmpty = nlohmann::json::array();
  if (!object.is_object()) return kEmpty;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

// Skips elements that are not strings, because get<std::string> throws on them: ["a", 5, "b"]
// gives "a" and "b". Positions in the result may therefore differ from those in the JSON.
std::vector<std::string> TextArray(const nlohmann::json& object, const char* key) {
  std::vector<std::string> texts;
  for (const auto& item : ArrayMember(object, key)) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Record can't be deduced from the arguments and is named by the caller, while `read` turns one
// JSON object into a Record. For [{}, 3] it runs once, for the {}, and the 3 is skipped.
template <typename Record, typename Read>
std::vector<Record> ObjectArray(const nlohmann::json& object, const char* key, Read read) {
  std::vector<Record> records;
  for (const auto& item : ArrayMember(object, key)) {
    if (item.is_object()) records.push_back(read(item));
  }
  return records;
}

template <typename Record>
nlohmann::ordered_json JsonArray(const std::vector<Record>& records) {
  // Starting from an explicit array makes an empty vector travel as []; a default-constructed
  // value would stay null.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Record& record : records) array.push_back(ToJson(record));
  return array;
}

}  // namespace

// The JSON library turns a braced list into an object when each element is a pair that starts with
// a string, which is why even a record with one field needs the double braces. ordered_json keeps
// the members in this order, where the plain json type would sort them by name.
nlohmann::ordered_json ToJson(const TAddFilter& record) {
  return {{"filter", ToJson(record.filter)}, {"enabled", record.enabled}};
}

nlohmann::ordered_json ToJson(const TAddFilterResult& record) {
  return {{"filter", ToJson(record.filter)}, {"success", record.success}};
}

nlohmann::ordered_json ToJson(const TTessalineFilteredApp& record) {
  return {{"fullPath", record.fullPath}, {"enabled", record.enabled}};
}

nlohmann::ordered_json ToJson(const TEditFilteredApp& record) {
  return {{"app", ToJson(record.app)}, {"action", record.action}};
}

nlohmann::ordered_json ToJson(const TAllBlocked& record) {
  return {{"payloadSize", record.payloadSize},
          {"elemCount", record.elemCount},
          {"trackersCount", record.trackersCount},
          {"threatsCount", record.threatsCount}};
}

// The list source is an enum and is cast to its number here; FromJson checks that number on the
// way back.
nlohmann::ordered_json ToJson(const TStateSetTo& record) {
  return {{"enabledFiltersCount", record.enabledFiltersCount},
          {"loadedRulesCount", record.loadedRulesCount},
          {"lastFilterChecked", record.lastFilterChecked},
          {"enabled", record.enabled},
          {"lastFilterFailure", record.lastFilterFailure},
          {"starting", record.starting},
          {"proxyAddresses", record.proxyAddresses},
          {"listSource", static_cast<std::int32_t>(record.listSource)},
          {"listsAwaited", record.listsAwaited}};
}

nlohmann::ordered_json ToJson(const TRootsProgress& record) {
  return {{"enabled", record.enabled}, {"working", record.working}, {"failed", record.failed}};
}

void FromJson(const nlohmann::json& object, TAddFilter& record) {
  record.filter = FilterFromDetailsJson(NestedObject(object, "filter"));
  record.enabled = JsonBool(object, "enabled");
}

void FromJson(const nlohmann::json& object, TAddFilterResult& record) {
  record.filter = FilterFromDetailsJson(NestedObject(object, "filter"));
  record.success = JsonBool(object, "success");
}

void FromJson(const nlohmann::json& object, TTessalineFilteredApp& record) {
  record.fullPath = JsonText(object, "fullPath");
  record.enabled = JsonBool(object, "enabled");
}

// Reads the nested application with its own overload; when "app" is missing, that overload sees an
// empty object and resets the fields. An absent action reads as 0, which is kEdit. Other numbers
// are passed on as they are, so the receiver has to check for them.
void FromJson(const nlohmann::json& object, TEditFilteredApp& record) {
  FromJson(NestedObject(object, "app"), record.app);
  record.action = JsonInt32(object, "action");
}

// The counters are 64 bits wide in the record and are read at that width; a 32-bit reader could
// not carry a byte count above about 2 GB.
void FromJson(const nlohmann::json& object, TAllBlocked& record) {
  record.payloadSize = JsonInt64(object, "payloadSize");
  record.elemCount = JsonInt64(object, "elemCount");
  record.trackersCount = JsonInt64(object, "trackersCount");
  record.threatsCount = JsonInt64(object, "threatsCount");
}

// The two times differ in width: lastFilterChecked is a 32-bit field and lastFilterFailure a
// 64-bit one, and each is read with the matching function.
void FromJson(const nlohmann::json& object, TStateSetTo& record) {
  record.enabledFiltersCount = JsonInt32(object, "enabledFiltersCount");
  record.loadedRulesCount = JsonInt32(object, "loadedRulesCount");
  record.lastFilterChecked = JsonInt32(object, "lastFilterChecked");
  record.enabled = JsonBool(object, "enabled");
  record.lastFilterFailure = JsonInt64(object, "lastFilterFailure");
  record.starting = JsonBool(object, "starting");
  record.proxyAddresses = TextArray(object, "proxyAddresses");
  // The number is compared before the cast, so listSource only ever holds a named value; anything
  // but these two, such as 99, becomes None. A value added to TListSource has to be added here
  // too, or it reads as None.
  const std::int32_t source = JsonInt32(object, "listSource");
  record.listSource = source == static_cast<std::int32_t>(TListSource::BuiltInOnly) ||
                              source == static_cast<std::int32_t>(TListSource::Downloaded)
                          ? static_cast<TListSource>(source)
                          : TListSource::None;
  record.listsAwaited = JsonBool(object, "listsAwaited");
}

void FromJson(const nlohmann::json& object, TRootsProgress& record) {
  record.enabled = JsonBool(object, "enabled");
  record.working = JsonBool(object, "working");
  record.failed = TextArray(object, "failed");
}

nlohmann::ordered_json ToJson(const TSetCustomRules& record) { return {{"rules", record.rules}}; }

nlohmann::ordered_json ToJson(const TSetWhitelistRules& record) {
  return {{"domains", record.domains}};
}

// Each state is written by the ToJson overload for TFilterSubscription, which JsonArray picks by
// the element type.
nlohmann::ordered_json ToJson(const TSetFilterStates& record) {
  return {{"states", JsonArray(record.states)}};
}

nlohmann::ordered_json ToJson(const TRemoveFilter& record) {
  return {{"category", record.category}};
}

nlohmann::ordered_json ToJson(const TAddFilteredApps& record) {
  return {{"apps", JsonArray(record.apps)}};
}

nlohmann::ordered_json ToJson(const TSetLogging& record) { return {{"enabled", record.enabled}}; }

nlohmann::ordered_json ToJson(const TSetHTTPSExclusion& record) {
  return {{"isAdded", record.isAdded}, {"domain", record.domain}};
}

nlohmann::ordered_json ToJson(const TConfirmAllowlist& record) {
  return {{"id", record.id}, {"domain", record.domain}, {"allow", record.allow}};
}

// An absent "rules" member and an empty array both give an empty list, so the record can't show
// which of them was sent.
void FromJson(const nlohmann::json& object, TSetCustomRules& record) {
  record.rules = TextArray(object, "rules");
}

void FromJson(const nlohmann::json& object, TSetWhitelistRules& record) {
  record.domains = TextArray(object, "domains");
}

// SubscriptionFromJson already returns its record, so it serves as the reader without a wrapper.
void FromJson(const nlohmann::json& object, TSetFilterStates& record) {
  record.states = ObjectArray<TFilterSubscription>(object, "states", SubscriptionFromJson);
}

void FromJson(const nlohmann::json& object, TRemoveFilter& record) {
  record.category = JsonInt32(object, "category");
}

void FromJson(const nlohmann::json& object, TAddFilteredApps& record) {
  // ObjectArray wants a function that returns a record, while FromJson fills one passed in; the
  // lambda joins the two. An object without "fullPath" still adds an entry, with an empty path.
  record.apps = ObjectArray<TTessalineFilteredApp>(object, "apps", [](const nlohmann::json& item) {
    TTessalineFilteredApp app;
    FromJson(item, app);
    return app;
  });
}

void FromJson(const nlohmann::json& object, TConfirmAllowlist& record) {
  // Read at the full 64 bits of the field, since the id has to match the question it answers.
  record.id = JsonInt64(object, "id");
  record.domain = JsonText(object, "domain");
  record.allow = JsonBool(object, "allow");
}

void FromJson(const nlohmann::json& object, TSetLogging& record) {
  record.enabled = JsonBool(object, "enabled");
}

// An absent "isAdded" reads as false, which stands for a removal, so a sender has to write it for
// an addition.
void FromJson(const nlohmann::json& object, TSetHTTPSExclusion& record) {
  record.isAdded = JsonBool(object, "isAdded");
  record.domain = JsonText(object, "domain");
}

}  // namespace veq
