#pragma once
// The value of $removeparam (also $queryprune): the query parameters a rule removes from a
// request URL. «name» removes one parameter, «/expression/flags» every parameter it finds, «~»
// in front keeps only those instead, and an empty value removes the query and the fragment.

#include <string>
#include <string_view>

#include "foundation/text/thread_regex.h"
#include "rules/modifiers/advanced_modifier.h"

namespace veq {

class TRemoveParamModifier final : public IAdvancedModifier {
 public:
  // Raises VeqRulesException "Unsupported option in $removeparam: multiple values are not
  // allowed" for a plain name holding "|". An expression that does not compile removes nothing.
  explicit TRemoveParamModifier(std::string_view value);

  const std::string& GetValue() const override { return value_; }
  // The URL without the parameters the rule removes; the URL unchanged when none goes. Never
  // raises.
  std::string RemoveParameters(std::string_view url) const;

 private:
  std::string value_;
  TThreadRegex regex_;
};

}  // namespace veq
