/*
 * Parses and keeps every rule as it is added, so a lookup takes no storage lock but runs a full
 * Match, shortcut test included, on each rule held.
 */
#include "engine/lookup/seq_scan_lookup_table.h"

namespace veq {

bool TSeqScanLookupTable::TryAdd(const TRuleParts& /*parts*/, int storageIndex) {
  if (indexes_.contains(storageIndex)) return false;
  INetworkRulePtr rule = storage_->RetrieveNetworkRule(storageIndex);
  if (!rule) return false;
  indexes_.insert(storageIndex);
  rules_.push_back(std::move(rule));
  ++count_;
  return true;
}

void TSeqScanLookupTable::AppendMatches(const IRequest& request, TNetworkRules& result) const {
  for (const INetworkRulePtr& rule : rules_) {
    if (rule->Match(request, true)) result.push_back(rule);
  }
}

}  // namespace veq
