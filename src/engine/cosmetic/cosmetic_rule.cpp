/*
 * Turns one filter line into a checked rule, then answers match and script queries on it. The
 * constructor splits the line at its marker, derives the type, normalises scriptlet calls and CSS
 * injections, validates the content and parses the domain pattern last; a failed check throws, so
 * no half-checked rule exists. Afterwards only the script cache changes: GetScript and
 * GetScriptletData look there first and on a miss call PrepareFor, which builds a complete entry
 * and publishes it under the lock.
 */
#include "engine/cosmetic/cosmetic_rule.h"

#include <algorithm>
#include <array>
#include <mutex>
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
#include "rules/pattern.h"
#include "rules/url/request.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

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

// The marker's position in kCosmeticRuleMarkers picks the type at the same position in
// kMarkerRuleTypes: 0 to 3 give hiding, 4 to 7 CSS, 8 and 9 scripts, 10 and 11 HTML. Both tables
// must therefore change together.
TCosmeticRuleType RuleTypeOfMarker(std::string_view marker) {
  const auto found = std::find(kCosmeticRuleMarkers.begin(), kCosmeticRuleMarkers.end(), marker);
  if (found == kCosmeticRuleMarkers.end()) throw VeqRulesException("Unsupported rule type");
  return kMarkerRuleTypes[static_cast<std::size_t>(found - kCosmeticRuleMarkers.begin())];
}

// One shared object for all rules without a call, so GetScriptletParams never answers null and
// costs no allocation per rule.
const IScriptletParamsPtr& EmptyScriptletParams() {
  static const IScriptletParamsPtr empty = std::make_shared<const TScriptletParams>();
  return empty;
}

// The content of a CSS injection: «selectors { declarations }» with a "{" that is neither the
// first character nor one of the last two.
bool HasCssInjectionShape(std::string_view content) {
  if (content.size() <= 3 || content.back() != '}') return false;
  const std::size_t open = content.find('{', 1);
  // Only the first "{" after the opening character is tested. «a{ }» passes with open 1 and size
  // 4, as 1 + 3 <= 4; «ab{}» fails with open 2, as 2 + 3 > 4.
  return open != std::string_view::npos && open + 3 <= content.size();
}

}  // namespace

struct TCosmeticRule::TExtra {
  std::string Text;
  // The line as it was given, not the normalised content_; PrepareFor passes it to GetScriptlet.
  std::string ScriptletRuleText;
  IScriptletParamsPtr ScriptletParams = EmptyScriptletParams();
  IPatternPtr PathPattern;
  IPatternPtr UrlPattern;
  // The lock guards only the pointer: entries are complete before they are published and never
  // change afterwards.
  std::mutex ScriptCacheLock;
  TScriptCachePtr ScriptCache;
};

TCosmeticRule::TCosmeticRule(std::string_view text, int filterListId, int ruleIndex)
    : filterListId_(filterListId), ruleIndex_(ruleIndex) {
  if (filterListId == -1 || ruleIndex == -1) Extra().Text = text;

  TResultTextByMarker split = SplitByMarker(text);
  content_ = std::move(split.Content);
  ruleType_ = RuleTypeOfMarker(split.Marker);

  isScriptlet_ = content_.starts_with(kScriptletMask);
  if (isScriptlet_) {
    // The scriptlet prefix overrides the type taken from the marker, so a «#%#» rule that was ctJs
    // a moment ago becomes ctScriptlet.
    ruleType_ = TCosmeticRuleType::ctScriptlet;
    Extra().ScriptletRuleText = text;
    const TAdgScriptletBody body = ParseAdgScriptletBody(content_);
    content_ = PrintAdgScriptletBody(body.ParameterLists);
    std::vector<std::string> values = UnquotedScriptletParameters(body);
    // A call without parameters keeps the shared empty params. CheckContent lets a missing or
    // empty name pass, and PrepareFor then makes no script for the rule.
    if (!values.empty()) {
      std::string name = std::move(values.front());
      values.erase(values.begin());
      Extra().ScriptletParams =
          std::make_shared<const TScriptletParams>(std::move(name), std::move(values));
    }
  }
  // A script rule caches its script.
  if (ruleType_ == TCosmeticRuleType::ctJs) Extra();

  // Must come before CheckContent, whose validators can only raise this flag; assigning it
  // afterwards would lose what they found.
  isExtendedCss_ = IsExtendedCssMarker(split.Marker);
  CheckContent(text, split.Marker);

  // Without a pattern both domain lists stay empty, which makes the rule generic and lets Match
  // accept every request.
  if (!split.Pattern.empty()) {
    TResultRulePattern pattern = ParseCosmeticRulePattern(split.Pattern);
    if (pattern.Path) Extra().PathPattern = std::make_shared<const TPattern>(*pattern.Path, false);
    if (pattern.Url) Extra().UrlPattern = std::make_shared<const TPattern>(*pattern.Url, false);
    permittedDomains_ = std::move(pattern.PermittedDomains);
    restrictedDomains_ = std::move(pattern.RestrictedDomains);
  }
  isAllowlist_ = IsExceptionMarker(split.Marker);
}

// Defined here because destroying extra_ needs the complete TExtra, which the header only
// declares.
TCosmeticRule::~TCosmeticRule() = default;

// Called only while the constructor runs. The const methods test extra_ without a lock, which
// relies on the pointer never changing after construction.
TCosmeticRule::TExtra& TCosmeticRule::Extra() {
  if (!extra_) extra_ = std::make_unique<TExtra>();
  return *extra_;
}

// Empty for a rule with both a list id and an index, even when it has an extra part for other
// reasons.
std::string TCosmeticRule::GetText() const { return extra_ ? extra_->Text : std::string(); }

IScriptletParamsPtr TCosmeticRule::GetScriptletParams() const {
  return extra_ ? extra_->ScriptletParams : EmptyScriptletParams();
}

// Needs ruleType_, content_ and the scriptlet params already set; for CSS injections it also
// rewrites content_.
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
      const std::optional<std::string>& name = GetScriptletParams()->GetName();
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
    // These two markers change only the message; a malformed body is refused under the other CSS
    // markers as well.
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
  // Declarations alone can make a rule extended, so a «#$#» rule may end up in the extended CSS
  // lists of the result.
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

// A $url pattern decides alone, without a look at the domain lists. Otherwise restricted domains
// are tested before permitted ones, so a host found in both is refused, and a path pattern must
// match on top of the domains.
bool TCosmeticRule::Match(const IRequest& request, const TDomainListHost& host) const {
  const IPattern* path = extra_ ? extra_->PathPattern.get() : nullptr;
  const IPattern* url = extra_ ? extra_->UrlPattern.get() : nullptr;
  if (permittedDomains_.empty() && restrictedDomains_.empty() && !path && !url) return true;
  if (url) return url->Match(request, false);
  if (!restrictedDomains_.empty() && MatchDomainList(host, restrictedDomains_)) return false;
  if (!permittedDomains_.empty() && !MatchDomainList(host, permittedDomains_)) return false;
  if (!path) return true;
  const std::optional<std::string> relativeUrl =
      TURLUtils::GetRelativeUrl(request.GetUrlLowercase());
  // A URL that yields no relative part fails a rule with a path pattern.
  return relativeUrl && path->MatchString(*relativeUrl);
}

// Hands out a shared pointer copied under the lock, so the entry stays alive for the caller even
// if another thread replaces it.
TCosmeticRule::TScriptCachePtr TCosmeticRule::CachedScript() const {
  if (!extra_) return nullptr;
  const std::lock_guard lock(extra_->ScriptCacheLock);
  return extra_->ScriptCache;
}

// The replaced entry leaves with `entry`, after the lock is released. A rule without a script
// of its own keeps none.
void TCosmeticRule::PublishScript(TScriptCachePtr entry) const {
  if (!extra_) return;
  const std::lock_guard lock(extra_->ScriptCacheLock);
  extra_->ScriptCache.swap(entry);
}

TCosmeticRule::TScriptCachePtr TCosmeticRule::PrepareFor(std::string_view frameUrl) const {
  if (!isScriptlet_) {
    // The script of any other rule is its content, whatever the frame.
    TScriptCachePtr cached = CachedScript();
    // One entry serves all frames here. A rule without an extra part cannot keep it and builds a
    // new one at each call.
    if (cached && cached->ScriptData) return cached;
    auto entry = std::make_shared<TScriptCache>();
    entry->ScriptData = TScriptData{content_, std::string()};
    PublishScript(entry);
    return entry;
  }
  // A scriptlet rule always has its extra part.
  const IScriptletParamsPtr& call = extra_->ScriptletParams;
  const std::optional<std::string>& name = call->GetName();
  IScriptletWrapPtr scriptlet;
  std::string params;
  if (!name || name->empty() ||
      !TScriptletsUtils::GetScriptlet(*name, call->GetArgs(), frameUrl, extra_->ScriptletRuleText,
                                      scriptlet, params)) {
    // Nothing is published on this path, so the cache stays as it was; the answer is null if no
    // entry was ever made.
    return CachedScript();
  }
  auto entry = std::make_shared<TScriptCache>();
  // The code has to be made before the next statement moves the scriptlet and its params away.
  entry->ScriptData = TScriptData{scriptlet->ApplyParams(params), std::string(frameUrl)};
  entry->ScriptletData =
      TScriptletData{std::move(scriptlet), std::move(params), std::string(frameUrl)};
  PublishScript(entry);
  return entry;
}

std::string TCosmeticRule::GetScript(std::string_view frameUrl) const {
  TScriptCachePtr entry = CachedScript();
  // With an entry cached for frame A, an empty URL gets A's script, while a request for B rebuilds
  // and replaces the entry. Frames that alternate on one scriptlet rule thus rebuild each time.
  if (entry && entry->ScriptData &&
      (!isScriptlet_ || frameUrl.empty() || frameUrl == entry->ScriptData->FrameUrl)) {
    return entry->ScriptData->Code;
  }
  // Reads the returned entry rather than the cache, where another thread may already have put the
  // script of a different frame.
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
  // Entries of other rules carry no ScriptletData, so those rules miss the cache above and answer
  // nullopt here.
  return entry ? entry->ScriptletData : std::nullopt;
}

}  // namespace veq
