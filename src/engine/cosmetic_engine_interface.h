#pragma once
// ICosmeticEngine holds the cosmetic rules of one engine build (element hiding, CSS injection,
// scripts and scriptlets, HTML filtering) and answers which of them apply to a page. Filled once
// on the build thread, then read by many threads without locks.

#include <memory>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "rules/cosmetic_option.h"

namespace veq {

class IRequest;
struct TRuleParts;

class ICosmeticEngine {
 public:
  virtual ~ICosmeticEngine() = default;
  virtual void AddRule(const TRuleParts& parts, int storageIndex) = 0;
  virtual ICosmeticResultPtr Match(const IRequest& request, TCosmeticOptions options) const = 0;
  // Every cosmetic line added, allowlist lines included.
  virtual int RulesCount() const = 0;
};
using ICosmeticEnginePtr = std::shared_ptr<ICosmeticEngine>;

}  // namespace veq
