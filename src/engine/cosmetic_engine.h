#pragma once
// TCosmeticEngine, the ICosmeticEngine with one lookup table per kind of cosmetic rule, and its
// build from a rule storage.

#include <memory>

#include "engine/cosmetic_engine_interface.h"
#include "engine/lookup/cosmetic_lookup_table.h"
#include "engine/storage/rule_storage.h"

namespace veq {

class TCosmeticEngine final : public ICosmeticEngine {
 public:
  // Four empty tables.
  explicit TCosmeticEngine(const IRuleStoragePtr& storage);

  void AddRule(const TRuleParts& parts, int storageIndex) override;
  // Generic element hiding and CSS need coGenericCss, specific ones coSpecificCss; scripts need
  // coJs alone; HTML filtering needs coHtml, and its generic rules coGenericCss as well.
  ICosmeticResultPtr Match(const IRequest& request, TCosmeticOptions options) const override;
  int RulesCount() const override { return count_; }
  // Makes the tables' shared generic lists once the rules are in; lookups do it otherwise.
  void Prepare() const;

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
