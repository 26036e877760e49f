#pragma once
// IEngine, one built engine: the network and cosmetic engines over one rule storage, with a
// cache of network match results in front. Never changed after the build; a reload replaces it
// whole.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "rules/cosmetic_option.h"
#include "rules/matching_result_interface.h"
#include "rules/network_rule_interface.h"

namespace veq {

class IRequest;

class IEngine {
 public:
  virtual ~IEngine() = default;
  virtual void LoadRules() = 0;
  virtual void LoadRulesChunked(int chunkSize) = 0;
  // Never null: a request that matches nothing gets an empty result (cached like any other).
  virtual IMatchingResultPtr MatchRequest(const IRequest& request,
                                          const INetworkRulePtr& frameRule) = 0;
  // Null when no $network rule matches.
  virtual IMatchingResultPtr MatchHost(std::string_view host, std::uint16_t port,
                                       std::string_view app) const = 0;
  // The page's frame rule, null when none.
  virtual INetworkRulePtr MatchFrame(std::string_view url, std::string_view app) const = 0;
  virtual ICosmeticResultPtr GetCosmeticResult(const IRequest& request,
                                               TCosmeticOptions options) const = 0;
  virtual int GetRulesCount() const = 0;
  virtual void ClearCache() = 0;
};
using IEnginePtr = std::shared_ptr<IEngine>;

}  // namespace veq
