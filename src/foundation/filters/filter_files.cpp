/*
 * Loads and stores the filter lists and their subscription states as JSON files. Reads go through
 * one parser that tells a missing file (empty object) from an unusable one (nullopt), and the
 * readers that return vectors turn both into an empty result. Writers build the whole object in
 * memory first and then replace the file in one atomic step.
 */
#include "foundation/filters/filter_files.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "foundation/files/file_utils.h"
#include "foundation/files/unique_fd.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// An empty object for a missing file, nullopt when the file cannot be read or does not parse.
template <typename Json>
std::optional<Json> ParseFile(const std::string& path) {
  TUniqueFd file(path, O_RDONLY);
  if (!file.Valid()) {
    // errno still belongs to the open in the constructor, so it has to be tested before any other
    // call can change it.
    if (errno == ENOENT) return Json::object();
    return std::nullopt;
  }
  std::string bytes;
  if (file.ReadAll(bytes) != 0) return std::nullopt;
  Json json = ReadJson<Json>(DecodeText(bytes), false);
  // A discarded value is how nlohmann::json marks a failed parse when it does not throw.
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// The object members of a file that are objects themselves, in file order.
template <typename Read>
auto ReadMembers(const std::string& path, Read read) {
  // decltype only takes the type that `read` returns; the call inside it never runs.
  std::vector<decltype(read(nlohmann::json()))> items;
  const std::optional<nlohmann::json> file = ReadFilterJsonFile(path);
  if (!file || !file->is_object()) return items;
  // nlohmann::json keeps members sorted by name as text, so "1000" comes before "2". The name
  // itself is dropped: the id must be inside the value.
  for (const auto& [name, value] : file->items()) {
    if (value.is_object()) items.push_back(read(value));
  }
  return items;
}

}  // namespace

std::optional<nlohmann::json> ReadFilterJsonFile(const std::string& path) {
  return ParseFile<nlohmann::json>(path);
}

bool IsDefaultFiltersOutdated(const std::string& path) {
  const std::optional<nlohmann::json> registry = ReadFilterJsonFile(path);
  // A missing file arrives as an empty object and so counts as outdated too. Only the presence of
  // "filters" is tested, not its type.
  return !registry || !registry->is_object() || !registry->contains("filters");
}

std::vector<TFilterDetails> RegistryFiltersFromJson(const nlohmann::json& registry) {
  std::vector<TFilterDetails> filters;
  if (!registry.is_object()) return filters;
  const auto entries = registry.find("filters");
  if (entries == registry.end() || !entries->is_array()) return filters;
  // Built once, before the loop, because the entries hold only tag ids and need the keywords to
  // set their flags.
  const TTagKeywords tags = ReadTagKeywords(registry);
  for (const nlohmann::json& entry : *entries) {
    if (!entry.is_object()) continue;
    if (std::optional<TFilterDetails> details = FilterFromRegistryEntry(entry, tags)) {
      filters.push_back(std::move(*details));
    }
  }
  return filters;
}

std::vector<TFilterDetails> ReadRegistryFile(const std::string& path) {
  const std::optional<nlohmann::json> registry = ReadFilterJsonFile(path);
  return registry ? RegistryFiltersFromJson(*registry) : std::vector<TFilterDetails>();
}

std::vector<TFilterDetails> ReadCustomFiltersFile(const std::string& path) {
  return ReadMembers(path,
                     [](const nlohmann::json& value) { return FilterFromDetailsJson(value); });
}

void WriteCustomFiltersFile(const std::string& path, const std::vector<TFilterDetails>& filters) {
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  for (const TFilterDetails& details : filters) {
    // Of lists 1 (not custom) and 1000 (custom), only "1000" is written. With a repeated id the
    // later record replaces the earlier one.
    if (details.custom) file[std::to_string(details.filterId)] = ToJson(details);
  }
  TFileUtils::WriteAllTextAtomic(path, WriteJson(file, TJsonLayout::Indented));
}

std::vector<TFilterSubscription> ReadSubscriptionsFile(const std::string& path) {
  return ReadMembers(path, [](const nlohmann::json& value) { return SubscriptionFromJson(value); });
}

void WriteSubscriptionsFile(const std::string& path,
                            const std::vector<TFilterSubscription>& subscriptions) {
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  for (const TFilterSubscription& subscription : subscriptions) {
    file[std::to_string(subscription.category)] = ToJson(subscription);
  }
  TFileUtils::WriteAllTextAtomic(path, WriteJson(file, TJsonLayout::Indented));
}

void DropSubscriptions(const std::string& path, std::initializer_list<std::string_view> ids) {
  // The ordered type keeps the remaining members in their file order when the object is written
  // back.
  std::optional<nlohmann::ordered_json> file = ParseFile<nlohmann::ordered_json>(path);
  if (!file || !file->is_object()) return;
  std::size_t removed = 0;
  // erase by name returns how many members went, 0 or 1 here, so the sum tells whether the file
  // needs writing. A missing file gives 0 and is therefore not created.
  for (const std::string_view id : ids) removed += file->erase(std::string(id));
  if (removed == 0) return;
  try {
    TFileUtils::WriteAllTextAtomic(path, WriteJson(*file, TJsonLayout::Indented));
  } catch (const std::exception&) {
    // Ignored: the old states then stay in force.
  }
}

}  // namespace veq
