/*
 * Reads one language file into a hash map and answers lookups from it. Load replaces the whole
 * content, and both lookups treat an empty text as absent, which lets a caller fall back to
 * another catalog.
 */
#include "gui/localization/locale_catalog.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "foundation/text/json_reader.h"
#include "foundation/text/text_encoding.h"

namespace veq {

void TVEQLocaleCatalog::Load(const std::string& jsonPath) {
  // Cleared before any early return, so a missing or malformed file cannot leave the previous
  // language's texts in force.
  FData.clear();
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(jsonPath, error)) return;
  std::ifstream in(jsonPath, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Parsed in file order, so a repeated name keeps its last text.
  const auto json = ReadJson<nlohmann::ordered_json>(DecodeText(bytes), false);
  if (!json.is_object()) return;
  for (const auto& [key, value] : json.items()) {
    if (value.is_string()) FData[key] = value.get<std::string>();
  }
}

bool TVEQLocaleCatalog::TryGetValue(const std::string& key, std::string& value) const {
  value.clear();
  const auto found = FData.find(key);
  if (found == FData.end() || found->second.empty()) return false;
  value = found->second;
  return true;
}

bool TVEQLocaleCatalog::ContainsKey(const std::string& key) const {
  const auto found = FData.find(key);
  return found != FData.end() && !found->second.empty();
}

}  // namespace veq
