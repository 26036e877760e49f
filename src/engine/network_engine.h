#pragma once
// TNetworkEngine, the INetworkEngine over the four lookup tables, and its build from a rule
// storage.

#include <memory>
#include <string_view>

#include "engine/lookup/domains_lookup_table.h"
#include "engine/lookup/hostname_lookup_table.h"
#include "engine/lookup/seq_scan_lookup_table.h"
#include "engine/lookup/trie_lookup_table.h"
#include "engine/network_engine_interface.h"
#include "engine/storage/rule_storage.h"

namespace veq {

class TNetworkEngine final : public INetworkEngine {
 public:
  explicit TNetworkEngine(IRuleStoragePtr storage);

  IMatchingResultPtr Match(const IRequest& request) const override;
  TNetworkRules MatchAll(const IRequest& request) const override;
  TNetworkRules MatchHost(std::string_view host, std::string_view hostWithPort,
                          std::string_view app) const override;
  bool AddRule(const TRuleParts& parts, int storageIndex) override;
  int GetRulesCount() const override;
  // Lays the tables out for lookups once the rules are in (see ILookupTable::Prepare).
  void Prepare() const;

 private:
  IRuleStoragePtr storage_;
  TDomainsLookupTable domainsTable_;
  TTrieLookupTable trieTable_;
  THostnameLookupTable hostnameTable_;
  TSeqScanLookupTable seqScanTable_;
  TNetworkRules networkRules_;
};

// Scans the storage for network rules and fills a new engine with them.
INetworkEnginePtr BuildNetworkEngine(const IRuleStoragePtr& storage);

}  // namespace veq
