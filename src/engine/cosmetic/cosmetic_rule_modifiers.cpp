/*
 * Turns the text of a bracketed modifier list into optional path, domain and url values. The
 * generic list parser splits the text, then each item is checked and stored by name.
 */
#include "engine/cosmetic/cosmetic_rule_modifiers.h"

#include <algorithm>
#include <vector>

#include "foundation/exceptions.h"
#include "rules/modifier_syntax.h"

namespace veq {

bool ParseCosmeticRuleModifiers(std::string_view modifiersText,
                                TCosmeticRuleModifiersCollection& collection) {
  collection = {};
  if (modifiersText.empty()) return false;
  const std::vector<TSyntaxParsedModifier> items = ParseModifierList(modifiersText);
  if (items.empty()) throw VeqRulesException("Modifiers list cannot be be empty");

  // Values gather in a local that is moved out only after the last item passes, so a throw leaves
  // the caller's collection empty, not half filled.
  TCosmeticRuleModifiersCollection parsed;
  for (auto item = items.begin(); item != items.end(); ++item) {
    const std::string& name = item->Name;
    const auto same = [&name](const TSyntaxParsedModifier& other) { return other.Name == name; };
    // Only the items before this one are searched, so "path=/a,path=/b" fails at the second
    // "path".
    if (std::any_of(items.begin(), item, same)) {
      throw VeqRulesException("Duplicated modifier: '" + name + "'");
    }
    if (!item->HasValue && name != "path") {
      throw VeqRulesException("'$" + name + "' modifier should have a value");
    }
    if (name == "path") {
      parsed.Path = item->Value;
    } else if (name == "domain") {
      parsed.Domain = item->Value;
    } else if (name == "url") {
      parsed.Url = item->Value;
    } else {
      throw VeqRulesException("'$" + name + "' modifier is not supported");
    }
  }
  collection = std::move(parsed);
  return true;
}

}  // namespace veq
