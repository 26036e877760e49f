#include "engine/cosmetic/cosmetic_rule.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/cosmetic/cosmetic_rule_marker.h"
#include "engine/cosmetic/cosmetic_rule_parser.h"
#include "engine/cosmetic/cosmetic_rule_pattern.h"
#include "engine/css/css_injection_body.h"
#include "engine/css/css_validator.h"
#include "engine/scriptlets/scriptlet_body.h"
#include "engine/scriptlets/scriptlet_library.h"
#include "engine/scriptlets/scriptlet_params.h"
#include "engine/scriptlets/scriptlets_utils.h"
#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/url/request.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

constexpr std::string_view kScriptletMask = "//scriptlet";

// The rule type of each marker, in the order of the marker table.
constexpr std::array<TCosmeticRuleType, 12> kMarkerRuleTypes = {TCosmeticRuleType::ctElementHiding,
                                                                TCosmeticRuleType::ctElementHiding,
                                                                TCosmeticRuleType::ctElementHiding,
                                                                TCosmeticRuleType::ctElementHiding,
                                                                TCosmeticRuleType::ctCss,
                                                                TCosmeticRuleType::ctCss,
                                                                TCosmeticRuleType::ctCss,
                                                                TCosmeticRuleType::ctCss,
                                                                TCosmeticRuleType::ctJs,
                                                                TCosmeticRuleType::ctJs,
                                                                TCosmeticRuleType::ctHtml,
                                                                TCosmeticRuleType::ctHtml};

TCosmeticRuleType RuleTypeOfMarker(std::string_view marker) {
  const auto found = std::find(kCosmeticRuleMarkers.begin(), kCosmeticRuleMarkers.end(), marker);
  if (found == kCosmeticRuleMarkers.end()) throw VeqRulesException("Unsupported rule type");
  return kMarkerRuleTypes[static_cast<std::size_t>(found - kCosmeticRuleMarkers.begin())];
}

const IScriptletParamsPtr& EmptyScriptletParams() {
  static const IScriptletParamsPtr empty = std::make_shared<const TScriptletParams>();
  return empty;
}

// The content of a CSS injection: «selectors { declarations }» with a "{" that is neither the
// first character nor one of the last two.
bool HasCssInjectionShape(std::string_view content) {
  if (content.size() <= 3 || content.back() != '}') return false;
  const std::size_t open = content.find('{', 1);
  return open != std::string_view::npos && open + 3 <= content.size();
}

}  // namespace

TCosmeticRule::TCosmeticRule(std::string_view text, int filterListId, int ruleIndex)
    : filterListId_(filterListId), ruleIndex_(ruleIndex), scriptletParams_(EmptyScriptletParams()) {
  if (filterListId == -1 || ruleIndex == -1) text_ = text;

  TResultTextByMarker split = SplitByMarker(text);
  content_ = std::move(split.Content);
  ruleType_ = RuleTypeOfMarker(split.Marker);

  isScriptlet_ = content_.starts_with(kScriptletMask);
  if (isScriptlet_) {
    ruleType_ = TCosmeticRuleType::ctScriptlet;
    scriptletRuleText_ = text;
    const TAdgScriptletBody body = ParseAdgScriptletBody(content_);
    content_ = PrintAdgScriptletBody(body.ParameterLists);
    std::vector<std::string> values = UnquotedScriptletParameters(body);
    if (!values.empty()) {
      std::string name = std::move(values.front());
      values.erase(values.begin());
      scriptletParams_ =
          std::make_shared<const TScriptletParams>(std::move(name), std::move(values));
    }
  }

  isExtendedCss_ = IsExtendedCssMarker(split.Marker);
  CheckContent(text, split.Marker);

  if (!split.Pattern.empty()) {
    TResultRulePattern pattern = ParseCosmeticRulePattern(split.Pattern);
    if (pattern.Path) pathPattern_ = std::make_shared<const TPattern>(*pattern.Path, false);
    if (pattern.Url) urlPattern_ = std::make_shared<const TPattern>(*pattern.Url, false);
    permittedDomains_ = std::move(pattern.PermittedDomains);
    restrictedDomains_ = std::move(pattern.RestrictedDomains);
  }
  isAllowlist_ = IsExceptionMarker(split.Marker);
}

void TCosmeticRule::CheckContent(std::string_view text, std::string_view marker) {
  switch (ruleType_) {
    case TCosmeticRuleType::ctElementHiding:
      ApplySelectorValidation(content_);
      if (text.starts_with("||")) {
        throw VeqRulesException("Element hiding rule shouldn't start with \"||\"");
      }
      return;
    case TCosmeticRuleType::ctCss:
      CheckCssInjection(marker);
      return;
    case TCosmeticRuleType::ctScriptlet: {
      const std::optional<std::string>& name = scriptletParams_->GetName();
      if (name && !name->empty() && !TScriptletsUtils::IsValidScriptletName(*name)) {
        throw VeqRulesException("'" + *name + "' is not a known scriptlet name");
      }
      return;
    }
    case TCosmeticRuleType::ctHtml:
    case TCosmeticRuleType::ctJs:
      for (const std::string_view comment : {"/*", " /*", " //"}) {
        if (TStringUtils::hasUnquotedSubstring(content_, comment)) {
          throw VeqRulesException("Cosmetic rule should not contain comments");
        }
      }
      return;
  }
}

void TCosmeticRule::CheckCssInjection(std::string_view marker) {
  if (!HasCssInjectionShape(content_)) {
    if (marker == "#$#" || marker == "#@$#") {
      throw VeqRulesException("Parsing 'AdblockPlus' syntax is disabled, but the rule uses it");
    }
    throw VeqRulesException("Body '" + content_ + "' is not valid for the '" + std::string(marker) +
                            "' cosmetic rule separator");
  }
  const TCssInjectionRuleBody body = ParseAdgCssInjectionBody(content_);
  content_ = PrintAdgCssInjectionBody(body);
  ApplySelectorValidation(body.SelectorList);
  if (body.DeclarationList.empty()) return;
  const TCssValidationResult declarations =
      TCssValidator::ValidateDeclarationList(body.DeclarationList);
  if (!declarations.Valid) throw VeqRulesException(declarations.ErrorMessage);
  if (declarations.IsExtendedCss) isExtendedCss_ = true;
}

void TCosmeticRule::ApplySelectorValidation(std::string_view selectorList) {
  const TCssValidationResult selectors = TCssValidator::ValidateSelectorList(selectorList);
  if (!selectors.Valid) throw VeqRulesException(selectors.ErrorMessage);
  if (selectors.IsExtendedCss) isExtendedCss_ = true;
}

bool TCosmeticRule::Match(const IRequest& request) const {
  return Match(request, TDomainListHost(request.GetHostname()));
}

bool TCosmeticRule::Match(const IRequest& request, const TDomainListHost& host) const {
  if (permittedDomains_.empty() && restrictedDomains_.empty() && !pathPattern_ && !urlPattern_) {
    return true;
  }
  if (urlPattern_) return urlPattern_->Match(request, false);
  if (!restrictedDomains_.empty() && MatchDomainList(host, restrictedDomains_)) return false;
  if (!permittedDomains_.empty() && !MatchDomainList(host, permittedDomains_)) return false;
  if (!pathPattern_) return true;
  const std::optional<std::string> relativeUrl =
      TURLUtils::GetRelativeUrl(request.GetUrlLowercase());
  return relativeUrl && pathPattern_->MatchString(*relativeUrl);
}

TCosmeticRule::TScriptCachePtr TCosmeticRule::CachedScript() const {
  const std::lock_guard lock(scriptCacheLock_);
  return scriptCache_;
}

// The replaced entry leaves with `entry`, after the lock is released.
void TCosmeticRule::PublishScript(TScriptCachePtr entry) const {
  const std::lock_guard lock(scriptCacheLock_);
  scriptCache_.swap(entry);
}

TCosmeticRule::TScriptCachePtr TCosmeticRule::PrepareFor(std::string_view frameUrl) const {
  if (!isScriptlet_) {
    // The script of any other rule is its content, whatever the frame.
    TScriptCachePtr cached = CachedScript();
    if (cached && cached->ScriptData) return cached;
    auto entry = std::make_shared<TScriptCache>();
    entry->ScriptData = TScriptData{content_, std::string()};
    PublishScript(entry);
    return entry;
  }
  const std::optional<std::string>& name = scriptletParams_->GetName();
  IScriptletWrapPtr scriptlet;
  std::string params;
  if (!name || name->empty() ||
      !TScriptletsUtils::GetScriptlet(*name, scriptletParams_->GetArgs(), frameUrl,
                                      scriptletRuleText_, scriptlet, params)) {
    return CachedScript();
  }
  auto entry = std::make_shared<TScriptCache>();
  entry->ScriptData = TScriptData{scriptlet->ApplyParams(params), std::string(frameUrl)};
  entry->ScriptletData =
      TScriptletData{std::move(scriptlet), std::move(params), std::string(frameUrl)};
  PublishScript(entry);
  return entry;
}

std::string TCosmeticRule::GetScript(std::string_view frameUrl) const {
  TScriptCachePtr entry = CachedScript();
  if (entry && entry->ScriptData &&
      (!isScriptlet_ || frameUrl.empty() || frameUrl == entry->ScriptData->FrameUrl)) {
    return entry->ScriptData->Code;
  }
  entry = PrepareFor(frameUrl);
  return entry && entry->ScriptData ? entry->ScriptData->Code : std::string();
}

std::optional<TScriptletData> TCosmeticRule::GetScriptletData(std::string_view frameUrl) const {
  TScriptCachePtr entry = CachedScript();
  if (entry && entry->ScriptletData &&
      (frameUrl.empty() || frameUrl == entry->ScriptletData->FrameUrl)) {
    return entry->ScriptletData;
  }
  entry = PrepareFor(frameUrl);
  return entry ? entry->ScriptletData : std::nullopt;
}

}  // namespace veq
