#pragma once
// Indexes rules of the form «||host^» and «||host/path» by their host; a request reaches them
// through its domain levels.

#include "engine/lookup/index_buckets.h"
#include "engine/lookup/lookup_table.h"
#include "engine/storage/rule_storage.h"

namespace veq {

class THostnameLookupTable final : public ILookupTable {
 public:
  explicit THostnameLookupTable(IRuleStoragePtr storage) : buckets_(std::move(storage)) {}

  void AppendMatches(const IRequest& request, TNetworkRules& result) const override;
  bool TryAdd(const TRuleParts& parts, int storageIndex) override;
  int RulesCount() const override { return count_; }
  void Prepare() const override { buckets_.LayOut(); }

  // The host a pattern is indexed under; empty when this table refuses it.
  static std::string_view HostOf(std::string_view pattern);

 private:
  int count_ = 0;
  TIndexBuckets buckets_;
};

}  // namespace veq
