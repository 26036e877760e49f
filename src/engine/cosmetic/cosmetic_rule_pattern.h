#pragma once
// The pattern of a cosmetic rule, the text before its marker: an optional bracketed modifier
// list «[$path=...,domain=...,url=...]» followed by a domain list («a.example,~b.example»).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

struct TCosmeticRulePatternSplit {
  std::string DomainsText;    // from the first non-blank after the list's "]", or the pattern
  std::string ModifiersText;  // between the list's "$" and "]", without leading blanks
  bool HasModifiers = false;
};

struct TResultRulePattern {
  std::optional<std::string> Path;
  std::optional<std::string> Url;
  std::vector<std::string> PermittedDomains;
  std::vector<std::string> RestrictedDomains;  // those written with "~"
};

// Separates a leading modifier list (blanks before "[" and after "[" and "$" allowed; it ends
// at the last unquoted, unescaped "]") from the domain list. Raises VeqRulesException when the
// list lacks its "$" or its "]", or is empty.
TCosmeticRulePatternSplit SplitCosmeticRulePattern(std::string_view pattern);

// The whole pattern. A path or URL written as a regular expression «/.../» loses its list
// escapes; $domain replaces the domain list ("|"-separated) and, like $url, may not stand
// beside one; $url stands alone. A domain list of "*" alone restricts nothing. Raises
// VeqRulesException, with the domain list's own messages too.
TResultRulePattern ParseCosmeticRulePattern(std::string_view pattern);

}  // namespace veq
