/*
 * Parses the text before a cosmetic rule's marker in two stages. The split separates a leading
 * bracketed modifier list from the domain list; the parse then reads the modifiers, checks which
 * may stand together and resolves one domain list into permitted and restricted domains. That list
 * comes from the plain text or from the domain modifier, never from both.
 */
#include "engine/cosmetic/cosmetic_rule_pattern.h"

#include "engine/cosmetic/cosmetic_rule_modifiers.h"
#include "foundation/exceptions.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/modifiers/list_items.h"
#include "rules/simple_regex.h"
#include "rules/syntax_string_utils.h"

namespace veq {
namespace {

std::string MissingMessage(std::string_view where, char what, std::string_view pattern) {
  return "Missing '" + std::string(1, what) + "' at the " + std::string(where) +
         " of the AdGuard modifier list in pattern '" + std::string(pattern) + "'";
}

// Values that are not regular expressions pass through unchanged, backslashes included.
std::string UnescapeIfRegex(const std::string& value) {
  return TSimpleRegex::isRegexPattern(value)
             ? TSimpleRegex::unescapeRegexSpecials(value, TRegexEscapeMode::List)
             : value;
}

}  // namespace

TCosmeticRulePatternSplit SplitCosmeticRulePattern(std::string_view pattern) {
  TCosmeticRulePatternSplit split;
  const int open = SkipSpaces(pattern, 0);
  // Without a leading "[" the whole pattern is the domain list, leading blanks included.
  if (open >= Length(pattern) || pattern[open] != '[') {
    split.DomainsText = pattern;
    return split;
  }
  const int dollar = SkipSpaces(pattern, open + 1);
  if (dollar >= Length(pattern) || pattern[dollar] != '$') {
    throw VeqRulesException(MissingMessage("beginning", '$', pattern));
  }
  split.HasModifiers = true;
  // Searching for the last bracket lets a value hold brackets of its own, as a character class in
  // a regular expression does.
  const int close = FindLastUnquoted(pattern, ']');
  if (close < dollar) throw VeqRulesException(MissingMessage("end", ']', pattern));
  const int modifiers = SkipSpaces(pattern, dollar + 1);
  // In "[$path=/p]example.org" the list starts at 2 and closes at 9, giving "path=/p". For "[$]"
  // both positions are 2, so the text stays empty and is refused below.
  if (modifiers < close) split.ModifiersText = pattern.substr(modifiers, close - modifiers);
  split.DomainsText = pattern.substr(SkipSpaces(pattern, close + 1));
  if (split.ModifiersText.empty()) throw VeqRulesException("Modifiers list cannot be be empty");
  return split;
}

TResultRulePattern ParseCosmeticRulePattern(std::string_view pattern) {
  TCosmeticRulePatternSplit split = SplitCosmeticRulePattern(pattern);
  TResultRulePattern result;
  std::string domains = std::move(split.DomainsText);
  char separator = ',';

  TCosmeticRuleModifiersCollection modifiers;
  // False here means the pattern had no bracketed list, since the split has already thrown for an
  // empty one.
  if (ParseCosmeticRuleModifiers(split.ModifiersText, modifiers)) {
    if (modifiers.Path) result.Path = UnescapeIfRegex(*modifiers.Path);
    if (modifiers.Url) {
      if (!domains.empty()) {
        throw VeqRulesException("The $url modifier is not allowed in a domain-specific rule");
      }
      result.Url = UnescapeIfRegex(*modifiers.Url);
    }
    if (modifiers.Domain) {
      if (!domains.empty()) {
        throw VeqRulesException("The $domain modifier is not allowed in a domain-specific rule");
      }
      // The modifier's value takes the place of the empty domain list, and the separator changes
      // with it, so both spellings share the code below.
      domains = *modifiers.Domain;
      separator = '|';
    }
    if (modifiers.Url && (modifiers.Path || modifiers.Domain)) {
      throw VeqRulesException("'$url' modifier cannot be used with other modifiers");
    }
  }

  // An empty list or a bare "*" leaves both domain vectors empty.
  if (!domains.empty() && domains != "*") {
    const IDomainModifierPtr list =
        CreateDomainModifier(ParseListItems(domains, separator), separator);
    result.PermittedDomains = list->GetPermittedDomains();
    result.RestrictedDomains = list->GetRestrictedDomains();
  }
  return result;
}

}  // namespace veq
