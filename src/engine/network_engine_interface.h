#pragma once
// INetworkEngine holds the network rules of one engine build and answers which of them match a
// request, and which $network rules match a connection's host. Filled once on the build thread,
// then read by any number of filtering threads at once.

#include <memory>
#include <string_view>

#include "rules/matching_result_interface.h"
#include "rules/network_rule_interface.h"

namespace veq {

class IRequest;
struct TRuleParts;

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

}  // namespace veq
