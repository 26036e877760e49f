#pragma once
// The rules no other table takes, parsed at once and tested one by one.

#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/lookup/lookup_table.h"
#include "engine/storage/rule_storage.h"

namespace veq {

class TSeqScanLookupTable final : public ILookupTable {
 public:
  explicit TSeqScanLookupTable(IRuleStoragePtr storage) : storage_(std::move(storage)) {}

  void AppendMatches(const IRequest& request, TNetworkRules& result) const override;
  // Refuses an index it holds and a line that yields no network rule.
  bool TryAdd(const TRuleParts& parts, int storageIndex) override;
  int RulesCount() const override { return count_; }

 private:
  int count_ = 0;
  TNetworkRules rules_;  // in insertion order
  std::unordered_set<int> indexes_;
  IRuleStoragePtr storage_;
};

}  // namespace veq
