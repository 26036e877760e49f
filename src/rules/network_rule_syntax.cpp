/*
 * Splits a rule's text into the exception flag, the pattern and the parsed modifier list, trimming
 * blanks around the whole rule and before the separator.
 */
#include "rules/network_rule_syntax.h"

#include "foundation/exceptions.h"
#include "rules/modifier_syntax.h"
#include "rules/syntax_string_utils.h"

namespace veq {

TSyntaxParsedNetworkRule ParseNetworkRuleSyntax(std::string_view text) {
  TSyntaxParsedNetworkRule rule;
  const int start = SkipSpaces(text, 0);
  rule.Exception = text.substr(start).starts_with("@@");
  const int patternStart = rule.Exception ? start + 2 : start;
  const int separator = FindOptionsSeparator(text);
  const int patternEnd =
      SkipSpacesBack(text, (separator < 0 ? static_cast<int>(text.size()) : separator) - 1) + 1;
  // Both ends are indexes into the untrimmed text. For "@@$important" they are both 2, so the
  // pattern stays empty and the modifiers alone carry the rule.
  if (patternEnd > patternStart) {
    rule.Pattern = text.substr(patternStart, patternEnd - patternStart);
  }
  if (separator >= 0) {
    const int last = SkipSpacesBack(text);
    // Trailing blanks are skipped first, so a separator followed by just spaces is refused too.
    if (separator == last) throw VeqRulesException("Empty modifiers are not allowed");
    rule.Modifiers.Children = ParseModifierList(text.substr(separator + 1, last - separator));
    rule.HasModifiers = true;
  }
  if (rule.Pattern.empty() && rule.Modifiers.Children.empty()) {
    throw VeqRulesException("Network rule must have a pattern or modifiers");
  }
  return rule;
}

}  // namespace veq
