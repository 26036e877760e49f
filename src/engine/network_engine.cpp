/*
 * Puts each rule in one place: a list of its own when its $network option is on, otherwise the
 * first of four lookup tables that takes it. Match and MatchAll ask the tables alone, and
 * MatchHost asks the list alone. BuildNetworkEngine drives the scan, adds the rules and then has
 * the tables laid out.
 */
#include "engine/network_engine.h"

#include <algorithm>
#include <utility>

#include "foundation/text/text_case.h"

namespace veq {

namespace {

// A cheap test that spares most rules a parse in AddRule. It finds the word anywhere, so
// «domain=mynetwork» passes too, and the parsed rule then decides. Only the text is lowered, so
// kWord must be lower-case.
bool MentionsNetwork(std::string_view options) {
  constexpr std::string_view kWord = "network";
  const auto found = std::search(options.begin(), options.end(), kWord.begin(), kWord.end(),
                                 [](char a, char b) { return AsciiLower(a) == b; });
  return found != options.end();
}

}  // namespace

TNetworkEngine::TNetworkEngine(IRuleStoragePtr storage)
    : storage_(std::move(storage)),
      domainsTable_(storage_),
      trieTable_(storage_),
      hostnameTable_(storage_),
      seqScanTable_(storage_) {}

bool TNetworkEngine::AddRule(const TRuleParts& parts, int storageIndex) {
  if (parts.HasOptions && MentionsNetwork(parts.Text.substr(
                              static_cast<std::size_t>(parts.OptionsStart),
                              static_cast<std::size_t>(parts.OptionsEnd - parts.OptionsStart)))) {
    INetworkRulePtr rule = storage_->RetrieveNetworkRule(storageIndex);
    if (rule && rule->IsOptionEnabled(TNetworkRuleOption::optNetwork)) {
      networkRules_.push_back(std::move(rule));
      return true;
    }
  }
  // The first table to accept ends the chain, so no rule is held or counted twice. The sequential
  // scan comes last because it takes any line that yields a rule and tests it on every request.
  return hostnameTable_.TryAdd(parts, storageIndex) || trieTable_.TryAdd(parts, storageIndex) ||
         domainsTable_.TryAdd(parts, storageIndex) || seqScanTable_.TryAdd(parts, storageIndex);
}

// Matches come grouped by table, not in the order the rules were added.
TNetworkRules TNetworkEngine::MatchAll(const IRequest& request) const {
  TNetworkRules rules;
  hostnameTable_.AppendMatches(request, rules);
  trieTable_.AppendMatches(request, rules);
  domainsTable_.AppendMatches(request, rules);
  seqScanTable_.AppendMatches(request, rules);
  return rules;
}

IMatchingResultPtr TNetworkEngine::Match(const IRequest& request) const {
  TNetworkRules rules = MatchAll(request);
  if (rules.empty()) return nullptr;
  return std::make_shared<const TMatchingResult>(std::move(rules), nullptr);
}

TNetworkRules TNetworkEngine::MatchHost(std::string_view host, std::string_view hostWithPort,
                                        std::string_view app) const {
  TNetworkRules result;
  for (const INetworkRulePtr& rule : networkRules_) {
    if (rule->MatchHostname(host, hostWithPort, app)) result.push_back(rule);
  }
  return result;
}

int TNetworkEngine::GetRulesCount() const {
  return hostnameTable_.RulesCount() + trieTable_.RulesCount() + domainsTable_.RulesCount() +
         seqScanTable_.RulesCount() + static_cast<int>(networkRules_.size());
}

// The trie table does not override Prepare, so its layout is still made by its first lookup.
void TNetworkEngine::Prepare() const {
  hostnameTable_.Prepare();
  domainsTable_.Prepare();
}

INetworkEnginePtr BuildNetworkEngine(const IRuleStoragePtr& storage) {
  auto engine = std::make_shared<TNetworkEngine>(storage);
  // Rules are added as the scan reaches them: the base of their list is registered by then, so
  // the storage can already map their indexes back.
  const IRuleStorageScannerPtr scanner = storage->CreateScanner(stNetworkRules);
  while (scanner->Scan()) {
    int storageIndex = 0;
    const TRuleParts* parts = scanner->LendRuleParts(storageIndex);
    if (!parts) continue;
    if (parts->Kind == TRuleKind::rkNetwork) engine->AddRule(*parts, storageIndex);
  }
  // Must follow the last AddRule, since adding more would leave a new layout to the next lookup.
  engine->Prepare();
  return engine;
}

}  // namespace veq
