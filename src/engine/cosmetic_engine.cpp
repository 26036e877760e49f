/*
 * Sorts cosmetic rules into four tables by marker type and collects from them the rules that apply
 * to a request. The build scans the storage, adds each cosmetic rule it is lent, and prepares the
 * tables once at the end. A match then asks only the tables that the option bits allow, appending
 * generic rules before specific ones in each result list.
 */
#include "engine/cosmetic_engine.h"

namespace veq {
namespace {

bool Has(TCosmeticOptions options, TCosmeticOption option) {
  return (options & CosmeticOptionBit(option)) != 0;
}

}  // namespace

TCosmeticEngine::TCosmeticEngine(const IRuleStoragePtr& storage)
    : elementHidingTable_(storage, true),
      cssTable_(storage, true),
      jsTable_(storage, false),
      htmlTable_(storage, false) {}

void TCosmeticEngine::AddRule(const TRuleParts& parts, int storageIndex) {
  // The marker type picks the table: 0 element hiding, 1 CSS, 2 scripts, 3 HTML filtering. Another
  // value is stored nowhere but still counted.
  switch (parts.MarkerType) {
    case 0:
      elementHidingTable_.AddRule(parts, storageIndex);
      break;
    case 1:
      cssTable_.AddRule(parts, storageIndex);
      break;
    case 2:
      jsTable_.AddRule(parts, storageIndex);
      break;
    case 3:
      htmlTable_.AddRule(parts, storageIndex);
      break;
    default:
      break;
  }
  ++count_;
}

ICosmeticResultPtr TCosmeticEngine::Match(const IRequest& request, TCosmeticOptions options) const {
  auto result = std::make_shared<TCosmeticResult>();
  // Every domain list of this page is tested against one host.
  const TDomainListHost host(request.GetHostname());
  // Kept in a variable because it also gates the generic HTML rules further down.
  const bool genericCss = Has(options, TCosmeticOption::coGenericCss);
  if (genericCss) {
    elementHidingTable_.AppendGeneric(request, host, result->GetElementHiding());
    cssTable_.AppendGeneric(request, host, result->GetCss());
  }
  if (Has(options, TCosmeticOption::coSpecificCss)) {
    elementHidingTable_.AppendSpecific(request, host, result->GetElementHiding());
    cssTable_.AppendSpecific(request, host, result->GetCss());
  }
  // Scripts do not depend on the CSS bits: with coJs alone, both generic and specific scripts are
  // returned.
  if (Has(options, TCosmeticOption::coJs)) {
    jsTable_.AppendGeneric(request, host, result->GetJs());
    jsTable_.AppendSpecific(request, host, result->GetJs());
  }
  if (Has(options, TCosmeticOption::coHtml)) {
    // With coHtml but no coGenericCss, only the specific HTML rules are added.
    if (genericCss) htmlTable_.AppendGeneric(request, host, result->GetHtml());
    htmlTable_.AppendSpecific(request, host, result->GetHtml());
  }
  return result;
}

void TCosmeticEngine::Prepare() const {
  elementHidingTable_.Prepare();
  cssTable_.Prepare();
  jsTable_.Prepare();
  htmlTable_.Prepare();
}

ICosmeticEnginePtr BuildCosmeticEngine(const IRuleStoragePtr& storage) {
  auto engine = std::make_shared<TCosmeticEngine>(storage);
  // Rules are added as the scan reaches them, so the storage can already map their indexes back.
  const IRuleStorageScannerPtr scanner = storage->CreateScanner(stCosmeticRules);
  while (scanner->Scan()) {
    int storageIndex = 0;
    const TRuleParts* parts = scanner->LendRuleParts(storageIndex);
    // The scanner may have no parts to lend for an entry; it is skipped and the scan goes on.
    if (!parts) continue;
    if (parts->Kind == TRuleKind::rkCosmetic) engine->AddRule(*parts, storageIndex);
  }
  // This has to follow the loop, since the shared generic lists are made from the rules added so
  // far.
  engine->Prepare();
  return engine;
}

}  // namespace veq
