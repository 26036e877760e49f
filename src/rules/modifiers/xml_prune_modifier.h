#pragma once
// The value of $xmlprune: the XPath expression whose nodes the response executor removes from
// an XML body (TXmlPrune). Nothing is checked here; the expression is compiled when it is used.

#include <string>
#include <string_view>

#include "rules/modifiers/advanced_modifier.h"

namespace veq {

class TXmlPruneModifier final : public IAdvancedModifier {
 public:
  // "\$" in the value stands for "$" (an unescaped "$" would end the rule's pattern).
  explicit TXmlPruneModifier(std::string_view value);

  const std::string& GetValue() const override { return expression_; }

 private:
  std::string expression_;
};

}  // namespace veq
