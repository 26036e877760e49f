#include "engine/engine.h"

#include <utility>

#include "engine/cosmetic_engine.h"
#include "engine/network_engine.h"
#include "foundation/dhp_cache.h"

namespace veq {
namespace {

class TEngine final : public IEngine {
 public:
  TEngine(IRuleStoragePtr storage, bool loadLater);

  void LoadRules() override;
  void LoadRulesChunked(int chunkSize) override;
  IMatchingResultPtr MatchRequest(const IRequest& request,
                                  const INetworkRulePtr& frameRule) override;
  IMatchingResultPtr MatchHost(std::string_view host, std::uint16_t port,
                               std::string_view app) const override;
  INetworkRulePtr MatchFrame(std::string_view url, std::string_view app) const override;
  ICosmeticResultPtr GetCosmeticResult(const IRequest& request,
                                       TCosmeticOptions options) const override;
  int GetRulesCount() const override;
  void ClearCache() override { cache_.Clear(); }

 private:
  static constexpr int kCacheSize = 500;

  IRuleStoragePtr storage_;
  INetworkEnginePtr networkEngine_;
  ICosmeticEnginePtr cosmeticEngine_;
  TDHPCache<std::string, IMatchingResultPtr> cache_{kCacheSize};
};

TEngine::TEngine(IRuleStoragePtr storage, bool loadLater) : storage_(std::move(storage)) {
  if (loadLater) {
    networkEngine_ = std::make_shared<TNetworkEngine>(storage_);
    cosmeticEngine_ = std::make_shared<TCosmeticEngine>(storage_);
  } else {
    networkEngine_ = BuildNetworkEngine(storage_);
    cosmeticEngine_ = BuildCosmeticEngine(storage_);
  }
}

void TEngine::LoadRules() {
  const IRuleStorageScannerPtr scanner = storage_->CreateScanner(stNetworkRules | stCosmeticRules);
  while (scanner->Scan()) {
    const IIndexedStorageRulePartsPtr item = scanner->GetRuleParts();
    if (!item) continue;
    const TRuleParts parts = item->GetRuleParts();
    if (parts.Kind == TRuleKind::rkNetwork) {
      networkEngine_->AddRule(parts, item->GetStorageIndex());
    } else if (parts.Kind == TRuleKind::rkCosmetic) {
      cosmeticEngine_->AddRule(parts, item->GetStorageIndex());
    }
  }
}

// Loading in chunks would only spread the same work; everything is loaded at once.
void TEngine::LoadRulesChunked(int /*chunkSize*/) { LoadRules(); }

IMatchingResultPtr TEngine::MatchRequest(const IRequest& request,
                                         const INetworkRulePtr& frameRule) {
  const std::string key = MatchCacheKey(request, frameRule.get());
  IMatchingResultPtr result;
  if (cache_.TryGetValue(key, result)) return result;
  result = std::make_shared<const TMatchingResult>(networkEngine_->MatchAll(request), frameRule);
  cache_.Update(key, result);
  return result;
}

IMatchingResultPtr TEngine::MatchHost(std::string_view host, std::uint16_t port,
                                      std::string_view app) const {
  std::string hostPart =
      host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
  const std::string hostWithPort = hostPart + ":" + std::to_string(port);
  TNetworkRules rules = networkEngine_->MatchHost(hostPart, hostWithPort, app);
  if (rules.empty()) return nullptr;
  return std::make_shared<const TMatchingResult>(std::move(rules), nullptr);
}

INetworkRulePtr TEngine::MatchFrame(std::string_view url, std::string_view app) const {
  const TRequest request(url, "", TRequestType::Document, app, THTTPMethod::UNDEFINED);
  INetworkRulePtr best;
  for (INetworkRulePtr& rule : RemoveBadfilteredRules(networkEngine_->MatchAll(request))) {
    if (!rule->IsUrlBlockAllowlist()) continue;
    // Of equal priorities the first wins.
    if (!best || rule->IsHigherPriorityThan(*best)) best = std::move(rule);
  }
  return best;
}

ICosmeticResultPtr TEngine::GetCosmeticResult(const IRequest& request,
                                              TCosmeticOptions options) const {
  return cosmeticEngine_->Match(request, options);
}

int TEngine::GetRulesCount() const {
  return networkEngine_->GetRulesCount() + cosmeticEngine_->RulesCount();
}

}  // namespace

std::string MatchCacheKey(const IRequest& request, const INetworkRule* frameRule) {
  std::string key;
  key.reserve(request.GetUrl().size() + request.GetSourceHostname().size() +
              request.GetAppName().size() + 32);
  key.append(request.GetUrl())
      .append("#")
      .append(request.GetSourceHostname())
      .append("#")
      .append(std::to_string(static_cast<int>(request.GetRequestType()) & 0x7F))
      .append("#")
      .append(request.GetAppName());
  if (request.GetMethod() != THTTPMethod::UNDEFINED) {
    key.append("#").append(std::to_string(static_cast<int>(request.GetMethod()) & 0x7F));
  }
  if (frameRule != nullptr) {
    key.append("#")
        .append(std::to_string(frameRule->GetFilterListId()))
        .append(":")
        .append(std::to_string(frameRule->GetRuleIndex()));
  }
  return key;
}

IEnginePtr CreateEngine(IRuleStoragePtr storage, bool loadLater) {
  return std::make_shared<TEngine>(std::move(storage), loadLater);
}

}  // namespace veq
