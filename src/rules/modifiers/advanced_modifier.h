#pragma once
// IAdvancedModifier: the modifier object a network rule holds for a modifier with a value that
// does more than select requests ($cookie, $removeparam, $replace, $redirect, $csp, ...). The
// matching result compares GetValue of a blocking rule and of an allowlist rule to find the
// allowlist rules that cancel it.

#include <memory>
#include <string>

namespace veq {

class IAdvancedModifier {
 public:
  virtual ~IAdvancedModifier() = default;
  virtual const std::string& GetValue() const = 0;
};
using IAdvancedModifierPtr = std::shared_ptr<const IAdvancedModifier>;

}  // namespace veq
