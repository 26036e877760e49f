#pragma once
// Holds the cosmetic rules of one engine build, one lookup table per kind of rule (element
// hiding, CSS injection, scripts and scriptlets, HTML filtering), and answers which of them
// apply to a page. Filled once on the build thread, then read by many threads without locks.

#include <memory>

#include "engine/cosmetic/cosmetic_result.h"
#include "engine/lookup/cosmetic_lookup_table.h"
#include "engine/storage/rule_storage.h"
#include "rules/cosmetic_option.h"
#include "rules/url/request.h"

namespace veq {

class ICosmeticEngine {
 public:
  virtual ~ICosmeticEngine() = default;
  virtual void AddRule(const TRuleParts& parts, int storageIndex) = 0;
  virtual ICosmeticResultPtr Match(const IRequest& request, TCosmeticOptions options) const = 0;
  // Every cosmetic line added, allowlist lines included.
  virtual int RulesCount() const = 0;
};
using ICosmeticEnginePtr = std::shared_ptr<ICosmeticEngine>;

class TCosmeticEngine final : public ICosmeticEngine {
 public:
  // Four empty tables.
  explicit TCosmeticEngine(const IRuleStoragePtr& storage);

  void AddRule(const TRuleParts& parts, int storageIndex) override;
  // Generic element hiding and CSS need coGenericCss, specific ones coSpecificCss; scripts need
  // coJs alone; HTML filtering needs coHtml, and its generic rules coGenericCss as well.
  ICosmeticResultPtr Match(const IRequest& request, TCosmeticOptions options) const override;
  int RulesCount() const override { return count_; }

 private:
  int count_ = 0;
  TCosmeticLookupTable elementHidingTable_;
  TCosmeticLookupTable cssTable_;
  TCosmeticLookupTable jsTable_;
  TCosmeticLookupTable htmlTable_;
};

// Scans the storage for cosmetic rules and fills a new engine with them.
ICosmeticEnginePtr BuildCosmeticEngine(const IRuleStoragePtr& storage);

}  // namespace veq
