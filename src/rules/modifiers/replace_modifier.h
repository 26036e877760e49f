#pragma once
// The value of $replace: «/expression/replacement/flags» rewrites a response body. "\/" stands
// for "/" inside the pieces; the flags are "g", "i", "m", "s" and "y", each at most once. Every
// match is replaced ("g" changes nothing) except with "y", which replaces only the run of
// matches that starts the text. Group references ("$1", "${name}", "$&") are expanded; one
// naming a group the expression lacks inserts nothing.

#include <functional>
#include <string>
#include <string_view>

#include "rules/modifiers/advanced_modifier.h"

namespace veq {

using TApplyFunction = std::function<std::string(std::string_view text)>;

// A body rewrite and the value it was built from (empty for the identity of an empty value).
struct TApplyRule {
  TApplyFunction Apply;
  std::string Text;
};

class TReplaceModifier final : public IAdvancedModifier {
 public:
  // Raises as ParseReplaceOption.
  explicit TReplaceModifier(std::string_view value);

  const std::string& GetValue() const override { return value_; }
  // Never raises; a text the expression does not match comes back unchanged.
  const TApplyFunction& GetApplyFunction() const { return apply_; }

  // Raises VeqRulesException "Invalid regexp substitution value: \"%s\"" (fewer than two
  // pieces), "Invalid regular expression flags: \"%s\"" and "Invalid regular expression:
  // \"%s\"" (a non-empty expression that does not compile).
  static TApplyRule ParseReplaceOption(std::string_view value);

 private:
  std::string value_;
  TApplyFunction apply_;
};

}  // namespace veq
