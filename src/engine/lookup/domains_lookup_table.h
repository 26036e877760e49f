#pragma once
// Indexes rules by the permitted entries of their $domain modifier; a request reaches them
// through the domain levels of its host and of its source.

#include "engine/lookup/index_buckets.h"
#include "engine/lookup/lookup_table.h"
#include "engine/storage/rule_storage.h"

namespace veq {

class TDomainsLookupTable final : public ILookupTable {
 public:
  explicit TDomainsLookupTable(IRuleStoragePtr storage) : buckets_(std::move(storage)) {}

  void AppendMatches(const IRequest& request, TNetworkRules& result) const override;
  bool TryAdd(const TRuleParts& parts, int storageIndex) override;
  int RulesCount() const override { return count_; }
  void Prepare() const override { buckets_.LayOut(); }

 private:
  int count_ = 0;
  TIndexBuckets buckets_;
};

}  // namespace veq
