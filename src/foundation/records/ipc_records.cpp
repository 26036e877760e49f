#include "foundation/records/ipc_records.h"

#include <nlohmann/json.hpp>

#include "foundation/text/json_fields.h"

namespace veq {
namespace {

const nlohmann::json& NestedObject(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  if (!object.is_object()) return kEmpty;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : kEmpty;
}

}  // namespace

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

nlohmann::ordered_json ToJson(const TStateSetTo& record) {
  return {{"enabledFiltersCount", record.enabledFiltersCount},
          {"loadedRulesCount", record.loadedRulesCount},
          {"lastFilterChecked", record.lastFilterChecked},
          {"enabled", record.enabled}};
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

void FromJson(const nlohmann::json& object, TEditFilteredApp& record) {
  FromJson(NestedObject(object, "app"), record.app);
  record.action = JsonInt32(object, "action");
}

void FromJson(const nlohmann::json& object, TAllBlocked& record) {
  record.payloadSize = JsonInt64(object, "payloadSize");
  record.elemCount = JsonInt64(object, "elemCount");
  record.trackersCount = JsonInt64(object, "trackersCount");
  record.threatsCount = JsonInt64(object, "threatsCount");
}

void FromJson(const nlohmann::json& object, TStateSetTo& record) {
  record.enabledFiltersCount = JsonInt32(object, "enabledFiltersCount");
  record.loadedRulesCount = JsonInt32(object, "loadedRulesCount");
  record.lastFilterChecked = JsonInt32(object, "lastFilterChecked");
  record.enabled = JsonBool(object, "enabled");
}

}  // namespace veq
