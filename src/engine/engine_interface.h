#pragma once
// IEngine, one built engine: the network and cosmetic engines over one rule storage, with a
// cache of network match results in front. Never changed after the build; a reload replaces it
// whole.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "rules/cosmetic_option.h"
#include "rules/matching_result_interface.h"
#include "rules/network_rule_interface.h"
#include "rules/url/request_type.h"

namespace veq {

class IRequest;

// One question about one HTTP request, filled by the caller.
struct TMatchQuery {
  std::string Url;
  std::string Referrer;  // the page or frame that made the request; empty when none
  TRequestType RequestType = TRequestType::NotSet;
  INetworkRulePtr FrameRule;  // the page's frame rule (see MatchFrame), or null
  THTTPMethod Method = THTTPMethod::UNDEFINED;
  std::string App;  // the application that sent the request
};

class IEngine {
 public:
  virtual ~IEngine() = default;
  virtual void LoadRules() = 0;
  virtual void LoadRulesChunked(int chunkSize) = 0;
  // Never null: a request that matches nothing gets an empty result (cached like any other).
  // The request itself (TRequest) is built only when the cache has no answer.
  virtual IMatchingResultPtr MatchRequest(const TMatchQuery& query) = 0;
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
