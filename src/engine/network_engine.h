#pragma once
// Holds the network rules of one engine build in four lookup tables and answers which of them
// match a request, and which $network rules match a connection's host. Filled once on the build
// thread, then read by any number of filtering threads at once.

#include <memory>
#include <string_view>

#include "engine/lookup/domains_lookup_table.h"
#include "engine/lookup/hostname_lookup_table.h"
#include "engine/lookup/seq_scan_lookup_table.h"
#include "engine/lookup/trie_lookup_table.h"
#include "engine/storage/rule_storage.h"
#include "rules/matching_result.h"

namespace veq {

class INetworkEngine {
 public:
  virtual ~INetworkEngine() = default;
  // Null when no rule matches.
  virtual IMatchingResultPtr Match(const IRequest& request) const = 0;
  // The matching rules of the hostname, trie, domains and sequential-scan tables, in that order.
  virtual TNetworkRules MatchAll(const IRequest& request) const = 0;
  virtual TNetworkRules MatchHost(std::string_view host, std::string_view hostWithPort,
                                  std::string_view app) const = 0;
  // True when a table or the $network list took the rule.
  virtual bool AddRule(const TRuleParts& parts, int storageIndex) = 0;
  virtual int GetRulesCount() const = 0;
};
using INetworkEnginePtr = std::shared_ptr<INetworkEngine>;

class TNetworkEngine final : public INetworkEngine {
 public:
  explicit TNetworkEngine(IRuleStoragePtr storage);

  IMatchingResultPtr Match(const IRequest& request) const override;
  TNetworkRules MatchAll(const IRequest& request) const override;
  TNetworkRules MatchHost(std::string_view host, std::string_view hostWithPort,
                          std::string_view app) const override;
  bool AddRule(const TRuleParts& parts, int storageIndex) override;
  int GetRulesCount() const override;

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
