#pragma once
// The value of $redirect and $redirect-rule: the name (title or alias) of the library resource
// that answers a matching request. An allowlist rule may leave it empty to cancel every redirect
// rule it outranks.

#include <string>
#include <string_view>

#include "rules/modifiers/advanced_modifier.h"

namespace veq {

class TRedirectModifier final : public IAdvancedModifier {
 public:
  // Raises VeqRulesException "$redirect modifier is invalid" for a name the library lacks and
  // "Invalid $redirect rule, redirect value must not be empty" for an empty value on a blocking
  // rule.
  TRedirectModifier(std::string_view value, bool isAllowlist, bool isRedirectRule);

  const std::string& GetValue() const override { return value_; }
  // Written as $redirect-rule.
  bool IsRedirectRule() const { return isRedirectRule_; }

 private:
  std::string value_;
  bool isRedirectRule_;
};

}  // namespace veq
