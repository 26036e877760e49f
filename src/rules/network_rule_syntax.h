#pragma once
// The syntax layer of the network-rule parser: "@@", the URL pattern and the options after the
// options separator (see FindOptionsSeparator).

#include <string_view>

#include "rules/syntax_types.h"

namespace veq {

// Raises VeqRulesException "Empty modifiers are not allowed" when nothing follows the separator,
// "Network rule must have a pattern or modifiers" for an empty rule, and the option list's
// messages (ParseModifierList).
TSyntaxParsedNetworkRule ParseNetworkRuleSyntax(std::string_view text);

}  // namespace veq
