#pragma once
// The "$" option list of a network rule: items separated by ",", each a name, a name negated
// with "~", or "name=value". Values may hold escaped "," ("\,") or be regular expressions
// between "/" that hold "," unescaped.

#include <string_view>
#include <vector>

#include "rules/syntax_types.h"

namespace veq {

// Raises VeqRulesException "Modifier name cannot be empty" for an empty item (a trailing ","
// included) and "Modifier value cannot be empty" for "name=". A blank text gives no items.
std::vector<TSyntaxParsedModifier> ParseModifierList(std::string_view text);
// One item; raises as ParseModifierList.
TSyntaxParsedModifier ParseModifier(std::string_view text);

}  // namespace veq
