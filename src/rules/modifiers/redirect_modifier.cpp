/*
 * Checks a redirect value against the resource library when a rule is built; only an allowlist
 * rule may pass with an empty value, which returns before the library is consulted.
 */
#include "rules/modifiers/redirect_modifier.h"

#include "foundation/exceptions.h"
#include "rules/modifiers/redirects.h"

namespace veq {

TRedirectModifier::TRedirectModifier(std::string_view value, bool isAllowlist, bool isRedirectRule)
    : value_(value), isRedirectRule_(isRedirectRule) {
  if (value.empty()) {
    if (isAllowlist) return;
    throw VeqRulesException("Invalid $redirect rule, redirect value must not be empty");
  }
  if (!TRedirectUtils::IsRedirectResourceCompatibleWithAdg(value)) {
    throw VeqRulesException("$redirect modifier is invalid");
  }
}

}  // namespace veq
