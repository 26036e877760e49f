#pragma once
// One built engine: the network and cosmetic engines over one rule storage, with a cache of
// network match results in front. Never changed after the build; a reload replaces it whole.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/cosmetic/cosmetic_result.h"
#include "engine/storage/rule_storage.h"
#include "rules/cosmetic_option.h"
#include "rules/matching_result.h"
#include "rules/network_rule.h"
#include "rules/url/request.h"

namespace veq {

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

// The key of a request's cached match result: URL (case kept), source host, request type,
// application and, when known, the method, joined by "#"; then "#listId:ruleIndex" of the frame
// rule, since rule indexes repeat across lists. «https://a.example/x.js#shop.b.example#3#
// chrome.exe#1#2:812» is a script request by chrome.exe with GET under rule 812 of list 2.
std::string MatchCacheKey(const IRequest& request, const INetworkRule* frameRule);

// Builds both engines from the storage now, or, with loadLater, leaves them empty for LoadRules.
IEnginePtr CreateEngine(IRuleStoragePtr storage, bool loadLater = false);

}  // namespace veq
