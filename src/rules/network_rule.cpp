// A network rule's construction, priority and simple getters. Its modifiers are read in
// network_rule_modifiers.cpp, and matching is in network_rule_match.cpp.

#include "rules/network_rule.h"

#include <bit>
#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"
#include "rules/modifiers/advanced_modifier.h"
#include "rules/modifiers/app_modifier.h"
#include "rules/network_rule_syntax.h"
#include "rules/simple_regex.h"

namespace veq {
namespace {

using enum TNetworkRuleOption;

// The getters below return references, so a rule without the modifier needs an empty list that
// outlives the call.
const std::vector<std::string> kNoStrings;
const std::vector<THTTPMethod> kNoMethods;

}  // namespace

// The order of steps matters: the options are read first, then checked against each other, and
// only then are the indexes, the priority and the pattern derived from them. An exception at any
// step means that no rule object comes into being.
TNetworkRule::TNetworkRule(std::string_view text, int filterListId, int ruleIndex)
    : text_(text), filterListId_(filterListId), ruleIndex_(ruleIndex) {
  const TSyntaxParsedNetworkRule syntax = ParseNetworkRuleSyntax(text);
  isAllowlist_ = syntax.Exception;
  if (syntax.Pattern.find(' ') != std::string::npos) {
    throw VeqRulesException("Rule has spaces, seems to be a host rule");
  }
  for (TSyntaxParsedModifier modifier : syntax.Modifiers.Children) {
    // A comma inside a value is written "\," because a plain one separates modifiers; the escape
    // is removed here, before the single modifiers see their value.
    modifier.Value = TStringUtils::replaceAll(modifier.Value, "\\,", ",");
    ParseOption(modifier);
  }
  CheckCompatibility();
  // The indexes point into the domain lists, so they are built once parsing is over; adding a
  // domain afterwards could move the strings they refer to.
  permittedIndex_ = IndexDomainList(permittedDomains_);
  restrictedIndex_ = IndexDomainList(restrictedDomains_);
  // Fewer than four UTF-16 code units would match nearly every URL.
  if (syntax.Modifiers.Children.empty() &&
      Utf16Prefix(syntax.Pattern, 3).size() == syntax.Pattern.size()) {
    throw VeqRulesException(
        "The rule is too wide, add a modifier or make the pattern more specific");
  }
  ComputePriority();
  pattern_.emplace(syntax.Pattern, enabled_.Has(optMatchCase));
}

void TNetworkRule::SetOption(TNetworkRuleOption option, bool enabled) {
  (enabled ? enabled_ : disabled_).Add(option);
}

// A rule has a single slot for an advanced modifier, and a later call replaces the earlier one.
// The whole-URL flag is cleared too, so code that sets it must do so after this call.
void TNetworkRule::SetAdvanced(TAdvancedKind kind, IAdvancedModifierPtr modifier) {
  advancedKind_ = kind;
  advancedModifier_ = std::move(modifier);
  urltransformWholeUrl_ = false;
}

// Adds a weight for each condition, with the large steps for redirect, allowlist and $important
// far above the small ones. A rule with three permitted domains and nothing else gets 1 + 100 +
// 33.33, rounded up to 135; with one domain it gets 201.
void TNetworkRule::ComputePriority() {
  double p = 1;
  p += enabled_.Count(network_rule_options::PriorityCountedOptions) +
       disabled_.Count(network_rule_options::PriorityCountedOptions);
  if (!denyAllow_.empty()) p += 1;
  if (!restrictedDomains_.empty()) p += 1;
  if (methodModifier_ && !methodModifier_->Restricted.empty()) p += 1;
  if (restrictedTypes_ != 0) p += 1;
  if (toModifier_) p += 1;
  // The narrower the condition, the higher the weight: one request type adds 100, two add 75, and
  // many approach 50. Methods and permitted domains follow the same scheme.
  if (permittedTypes_ != 0) p += 50 + 50.0 / std::popcount(permittedTypes_);
  if (methodModifier_ && !methodModifier_->Permitted.empty()) {
    p += 50 + 50.0 / static_cast<double>(methodModifier_->Permitted.size());
  }
  if (headerModifier_) p += 50;
  if (!permittedDomains_.empty()) {
    p += 100 + 100.0 / static_cast<double>(permittedDomains_.size());
  }
  if (enabled_.Has(optRedirect)) p += 1000;
  p += 10000.0 * enabled_.Count(network_rule_options::PriorityHeavyOptions);
  if (isAllowlist_) p += 100000;
  if (enabled_.Has(optImportant)) p += 1000000;
  // Rounding up keeps a fractional share from vanishing in the conversion to int.
  priority_ = static_cast<int>(std::ceil(p));
}

bool TNetworkRule::IsRegexRule() const {
  return TSimpleRegex::isRegexPattern(pattern_->GetPattern());
}

const std::vector<std::string>& TNetworkRule::GetRestrictedApps() const {
  return appModifier_ ? appModifier_->GetRestrictedApps() : kNoStrings;
}

const std::vector<std::string>& TNetworkRule::GetPermittedApps() const {
  return appModifier_ ? appModifier_->GetPermittedApps() : kNoStrings;
}

const std::vector<THTTPMethod>& TNetworkRule::GetRestrictedMethods() const {
  return methodModifier_ ? methodModifier_->Restricted : kNoMethods;
}

const std::vector<THTTPMethod>& TNetworkRule::GetPermittedMethods() const {
  return methodModifier_ ? methodModifier_->Permitted : kNoMethods;
}

const std::vector<std::string>& TNetworkRule::GetPermittedToDomains() const {
  return toModifier_ ? toModifier_->Permitted : kNoStrings;
}

const std::vector<std::string>& TNetworkRule::GetRestrictedToDomains() const {
  return toModifier_ ? toModifier_->Restricted : kNoStrings;
}

bool TNetworkRule::IsDocumentAllowlist() const {
  return isAllowlist_ && enabled_.Has(optElemhide) && enabled_.Has(optJsinject) &&
         enabled_.Has(optUrlblock) && enabled_.Has(optContent);
}

bool TNetworkRule::IsCosmeticAllowlist() const {
  return enabled_.HasAny({optElemhide, optGenerichide, optSpecifichide, optJsinject, optContent});
}

bool TNetworkRule::IsUrlBlockAllowlist() const {
  return isAllowlist_ && enabled_.HasAny({optUrlblock, optGenericblock, optContent});
}

// The view points into the modifier's own string and is valid only as long as that modifier lives,
// which the rule ensures for its own lifetime.
std::optional<std::string_view> TNetworkRule::GetAdvancedValue() const {
  if (!advancedModifier_) return std::nullopt;
  return std::string_view(advancedModifier_->GetValue());
}

}  // namespace veq
