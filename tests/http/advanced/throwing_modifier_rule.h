#pragma once
// A network rule that behaves as the rule it wraps but raises when its modifier is asked for:
// the failure of one body rule, which the real modifiers never raise.

#include "foundation/exceptions.h"
#include "tests/http/delegating_rule.h"

namespace veq::test {

class ThrowingModifierRule final : public DelegatingRule {
 public:
  using DelegatingRule::DelegatingRule;
  const IAdvancedModifierPtr& GetAdvancedModifier() const override {
    throw CustomVeqException("broken modifier");
  }
};

}  // namespace veq::test
