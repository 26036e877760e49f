#include "engine/engine.h"

#include <charconv>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/cosmetic_engine.h"
#include "engine/network_engine.h"
#include "foundation/dhp_cache.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "rules/matching_result.h"
#include "rules/url/request.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

// Writes a number of the cache key into a piece of it; types and methods are one digit.
char* PutNumber(char* out, int number) {
  if (number >= 0 && number < 10) {
    *out = static_cast<char>('0' + number);
    return out + 1;
  }
  return std::to_chars(out, out + 11, number).ptr;
}

// The result of every request that no rule matches outside a frame rule, most requests: one for
// all engines, handed out without reference counting. A static object rather than a heap one
// never freed: the library is unloaded at every stop of the service.
const IMatchingResultPtr& NoMatch() {
  static const TMatchingResult none(TNetworkRules(), nullptr);
  static const IMatchingResultPtr result(IMatchingResultPtr(), &none);
  return result;
}

// The keys are mostly URLs: a word at a time is cheaper than std::hash and spreads as well.
struct TCacheKeyHash {
  std::size_t operator()(const std::string& key) const { return TStringUtils::WordHash(key); }
};

class TEngine final : public IEngine {
 public:
  TEngine(IRuleStoragePtr storage, bool loadLater);

  void LoadRules() override;
  void LoadRulesChunked(int chunkSize) override;
  IMatchingResultPtr MatchRequest(const TMatchQuery& query) override;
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
  TDHPCache<std::string, IMatchingResultPtr, TCacheKeyHash> cache_{kCacheSize};
};

TEngine::TEngine(IRuleStoragePtr storage, bool loadLater) : storage_(std::move(storage)) {
  const auto network = std::make_shared<TNetworkEngine>(storage_);
  const auto cosmetic = std::make_shared<TCosmeticEngine>(storage_);
  networkEngine_ = network;
  cosmeticEngine_ = cosmetic;
  if (loadLater) return;
  // One scan feeds both engines, so each line of the lists is read and split once.
  LoadRules();
  network->Prepare();
  cosmetic->Prepare();
}

void TEngine::LoadRules() {
  const IRuleStorageScannerPtr scanner = storage_->CreateScanner(stNetworkRules | stCosmeticRules);
  while (scanner->Scan()) {
    int storageIndex = 0;
    const TRuleParts* parts = scanner->LendRuleParts(storageIndex);
    if (!parts) continue;
    if (parts->Kind == TRuleKind::rkNetwork) {
      networkEngine_->AddRule(*parts, storageIndex);
    } else if (parts->Kind == TRuleKind::rkCosmetic) {
      cosmeticEngine_->AddRule(*parts, storageIndex);
    }
  }
}

// Loading in chunks would only spread the same work; everything is loaded at once.
void TEngine::LoadRulesChunked(int /*chunkSize*/) { LoadRules(); }

IMatchingResultPtr TEngine::MatchRequest(const TMatchQuery& query) {
  // Without network rules there is nothing to model the request for.
  if (!query.FrameRule && networkEngine_->GetRulesCount() == 0) return NoMatch();
  // Each matching thread writes its keys into one buffer of its own.
  thread_local std::string key;
  WriteMatchCacheKey(query, key);
  const std::size_t hash = cache_.HashOf(key);
  IMatchingResultPtr result;
  if (cache_.TryGetValue(key, hash, result)) return result;
  const TRequest request(query.Url, query.Referrer, query.RequestType, query.App, query.Method);
  TNetworkRules rules = networkEngine_->MatchAll(request);
  if (rules.empty() && !query.FrameRule) {
    result = NoMatch();
  } else {
    result = std::make_shared<const TMatchingResult>(std::move(rules), query.FrameRule);
  }
  // Released here, after the cache's lock: an evicted result may free many rules.
  const IMatchingResultPtr displaced = cache_.Update(key, hash, result);
  return result;
}

IMatchingResultPtr TEngine::MatchHost(std::string_view host, std::uint16_t port,
                                      std::string_view app) const {
  // Connection rules read the host in the spelling every request rule reads.
  const std::string spelled = TURLUtils::CanonicalHost(host);
  host = spelled;
  // An IPv6 address goes in brackets, as in a URL.
  const bool bracket = host.find(':') != std::string_view::npos;
  std::string hostPart;
  hostPart.reserve(host.size() + 2);
  if (bracket) hostPart.push_back('[');
  hostPart.append(host);
  if (bracket) hostPart.push_back(']');
  std::string hostWithPort = hostPart;
  hostWithPort.push_back(':');
  hostWithPort.append(std::to_string(port));
  TNetworkRules rules = networkEngine_->MatchHost(hostPart, hostWithPort, app);
  if (rules.empty()) return nullptr;
  return std::make_shared<const TMatchingResult>(std::move(rules), nullptr);
}

INetworkRulePtr TEngine::MatchFrame(std::string_view url, std::string_view app) const {
  if (networkEngine_->GetRulesCount() == 0) return nullptr;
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

void WriteMatchCacheKey(const TMatchQuery& query, std::string& key) {
  key.assign(query.Url);
  key.push_back('#');
  if (!query.Referrer.empty()) AppendInvariantLowerCase(TURLUtils::HostOf(query.Referrer), key);
  // The numbers go in whole pieces around the application: "#type#", then "#method" and
  // "#list:rule" when there are.
  char piece[32];
  char* end = piece;
  *end++ = '#';
  end = PutNumber(end, static_cast<int>(query.RequestType) & 0x7F);
  *end++ = '#';
  key.append(piece, end);
  AppendInvariantLowerCase(query.App, key);
  end = piece;
  if (query.Method != THTTPMethod::UNDEFINED) {
    *end++ = '#';
    end = PutNumber(end, static_cast<int>(query.Method) & 0x7F);
  }
  if (query.FrameRule != nullptr) {
    *end++ = '#';
    end = PutNumber(end, query.FrameRule->GetFilterListId());
    *end++ = ':';
    end = PutNumber(end, query.FrameRule->GetRuleIndex());
  }
  key.append(piece, end);
}

std::string MatchCacheKey(const TMatchQuery& query) {
  std::string key;
  WriteMatchCacheKey(query, key);
  return key;
}

IEnginePtr CreateEngine(IRuleStoragePtr storage, bool loadLater) {
  return std::make_shared<TEngine>(std::move(storage), loadLater);
}

}  // namespace veq
