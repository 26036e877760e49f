#pragma once
// The value of $jsonprune: a JSONPath expression whose selected members and elements are
// removed from JSON response bodies (see rules/content/json_path.h). A leading «\$» in the value
// stands for «$».

#include <memory>
#include <string>
#include <string_view>

#include "rules/modifiers/advanced_modifier.h"

namespace veq {

class IJsonPruneModifier : public IAdvancedModifier {
 public:
  // True, with the pruned body in `newText`, when the expression removed something; False, with
  // `newText` empty, otherwise. Never raises.
  virtual bool Prune(std::string_view jsonText, std::string& newText) const = 0;
};
using IJsonPruneModifierPtr = std::shared_ptr<const IJsonPruneModifier>;

class TJsonPruneModifier final : public IJsonPruneModifier {
 public:
  // Accepts every value; an expression that selects nothing prunes nothing.
  explicit TJsonPruneModifier(std::string_view value);

  const std::string& GetValue() const override { return expression_; }
  bool Prune(std::string_view jsonText, std::string& newText) const override;

 private:
  std::string expression_;
};

}  // namespace veq
