/*
 * Keeps the JSONPath expression, less the backslash of a leading «\$», and passes it with the body
 * to TJSONPath::PruneJson.
 */
#include "rules/modifiers/json_prune_modifier.h"

#include "rules/content/json_path.h"

namespace veq {

TJsonPruneModifier::TJsonPruneModifier(std::string_view value)
    : expression_(value.starts_with("\\$") ? value.substr(1) : value) {}

bool TJsonPruneModifier::Prune(std::string_view jsonText, std::string& newText) const {
  return TJSONPath::PruneJson(jsonText, expression_, newText);
}

}  // namespace veq
