// Parsing and validation of network rules, and the rule's simple getters. Matching is in
// network_rule_match.cpp.

#include "rules/network_rule.h"

#include <array>
#include <bit>
#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"
#include "rules/modifiers/advanced_modifier.h"
#include "rules/modifiers/app_modifier.h"
#include "rules/modifiers/cookie_modifier.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/modifiers/header_policy_modifiers.h"
#include "rules/modifiers/hls_modifier.h"
#include "rules/modifiers/json_prune_modifier.h"
#include "rules/modifiers/list_items.h"
#include "rules/modifiers/redirect_modifier.h"
#include "rules/modifiers/remove_header_modifier.h"
#include "rules/modifiers/removeparam_modifier.h"
#include "rules/modifiers/replace_modifier.h"
#include "rules/modifiers/stealth_modifier.h"
#include "rules/modifiers/url_transform_modifier.h"
#include "rules/modifiers/xml_prune_modifier.h"
#include "rules/network_rule_syntax.h"
#include "rules/simple_regex.h"
#include "rules/url/request.h"

namespace veq {
namespace {

using enum TNetworkRuleOption;
using namespace network_rule_options;

const std::vector<std::string> kNoStrings;
const std::vector<THTTPMethod> kNoMethods;

constexpr std::array<std::string_view, 22> kNegatable = {
    "first-party",    "third-party", "match-case",  "document",  "doc",
    "script",         "stylesheet",  "subdocument", "object",    "image",
    "xmlhttprequest", "media",       "font",        "websocket", "other",
    "ping",           "extension",   "1p",          "3p",        "css",
    "frame",          "xhr"};

constexpr std::string_view kInlineScriptCsp =
    "script-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: filesystem:";
constexpr std::string_view kInlineFontCsp =
    "font-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: filesystem:";

// The modifiers that only select a request type; negated they exclude it.
struct TTypeModifier {
  std::string_view Name;
  TRequestType Type;
};
constexpr std::array<TTypeModifier, 15> kTypeModifiers = {{
    {"script", TRequestType::Script},
    {"stylesheet", TRequestType::Stylesheet},
    {"css", TRequestType::Stylesheet},
    {"subdocument", TRequestType::SubDocument},
    {"frame", TRequestType::SubDocument},
    {"object", TRequestType::Object},
    {"image", TRequestType::Image},
    {"xmlhttprequest", TRequestType::XmlHttpRequest},
    {"xhr", TRequestType::XmlHttpRequest},
    {"media", TRequestType::Media},
    {"font", TRequestType::Font},
    {"websocket", TRequestType::WebSocket},
    {"other", TRequestType::Other},
    {"ping", TRequestType::Ping},
}};

// The allowlist-only modifiers that switch a page feature off; each also limits the rule to
// pages and frames.
struct TPageModifier {
  std::string_view Name;
  TNetworkRuleOption Option;
};
constexpr std::array<TPageModifier, 10> kPageModifiers = {{
    {"elemhide", optElemhide},
    {"ehide", optElemhide},
    {"generichide", optGenerichide},
    {"ghide", optGenerichide},
    {"specifichide", optSpecifichide},
    {"shide", optSpecifichide},
    {"genericblock", optGenericblock},
    {"jsinject", optJsinject},
    {"urlblock", optUrlblock},
    {"content", optContent},
}};

template <typename Entry, std::size_t N>
const Entry* FindByName(const std::array<Entry, N>& table, std::string_view name) {
  for (const Entry& entry : table) {
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

bool IsNegatable(std::string_view name) {
  for (const std::string_view known : kNegatable) {
    if (known == name) return true;
  }
  return false;
}

bool IsUnderscores(std::string_view name) {
  return !name.empty() && name.find_first_not_of('_') == std::string_view::npos;
}

constexpr std::uint16_t TypeBit(TRequestType type) {
  return static_cast<std::uint16_t>(1u << static_cast<int>(type));
}

}  // namespace

TNetworkRule::TNetworkRule(std::string_view text, int filterListId, int ruleIndex)
    : text_(text), filterListId_(filterListId), ruleIndex_(ruleIndex) {
  const TSyntaxParsedNetworkRule syntax = ParseNetworkRuleSyntax(text);
  isAllowlist_ = syntax.Exception;
  if (syntax.Pattern.find(' ') != std::string::npos) {
    throw VeqRulesException("Rule has spaces, seems to be a host rule");
  }
  for (TSyntaxParsedModifier modifier : syntax.Modifiers.Children) {
    modifier.Value = TStringUtils::replaceAll(modifier.Value, "\\,", ",");
    ParseOption(modifier);
  }
  CheckCompatibility();
  // Fewer than four UTF-16 code units would match nearly every URL.
  if (syntax.Modifiers.Children.empty() &&
      Utf16Prefix(syntax.Pattern, 3).size() == syntax.Pattern.size()) {
    throw VeqRulesException(
        "The rule is too wide, add a modifier or make the pattern more specific");
  }
  ComputePriority();
  pattern_.emplace(syntax.Pattern, enabled_.Has(optMatchCase));
}

void TNetworkRule::SetOption(TNetworkRuleOption option, bool enabled, bool skipAllowlistCheck) {
  if (!skipAllowlistCheck && !isAllowlist_ && AllowlistOnlyOptions.Has(option)) {
    throw VeqRulesException("Modifier cannot be used in blacklist rule");
  }
  (enabled ? enabled_ : disabled_).Add(option);
}

void TNetworkRule::SetRequestType(TRequestType type, bool permitted) {
  (permitted ? permittedTypes_ : restrictedTypes_) |= TypeBit(type);
}

void TNetworkRule::SetAdvanced(TAdvancedKind kind, IAdvancedModifierPtr modifier) {
  advancedKind_ = kind;
  advancedModifier_ = std::move(modifier);
  urltransformWholeUrl_ = false;
}

void TNetworkRule::ParseOption(const TSyntaxParsedModifier& modifier) {
  const std::string_view name = modifier.Name;
  const std::string_view value = modifier.Value;
  const bool negated = modifier.Exception;
  if (IsUnderscores(name)) return;
  if (negated && !IsNegatable(name)) {
    throw VeqRulesException("Invalid modifier: '" + modifier.Name + "' cannot be negated");
  }
  if (const TTypeModifier* type = FindByName(kTypeModifiers, name)) {
    SetRequestType(type->Type, !negated);
    return;
  }
  if (const TPageModifier* page = FindByName(kPageModifiers, name)) {
    SetOption(page->Option, true);
    SetRequestType(TRequestType::Document, true);
    SetRequestType(TRequestType::SubDocument, true);
    return;
  }
  if (name == "first-party" || name == "1p") {
    SetOption(optThirdParty, negated);
  } else if (name == "third-party" || name == "3p") {
    SetOption(optThirdParty, !negated);
  } else if (name == "strict-third-party" || name == "strict3p") {
    strictThirdParty_ = true;
  } else if (name == "strict-first-party" || name == "strict1p") {
    strictFirstParty_ = true;
  } else if (name == "match-case") {
    SetOption(optMatchCase, !negated);
  } else if (name == "important") {
    SetOption(optImportant, true);
  } else if (name == "domain" || name == "from") {
    TDomainModifier domains(value, '|');
    permittedDomains_ = domains.GetPermittedDomains();
    restrictedDomains_ = domains.GetRestrictedDomains();
  } else if (name == "denyallow") {
    SetDenyAllow(value);
  } else if (name == "method") {
    SetOption(optMethod, true);
    methodModifier_ = ParseMethodModifier(value);
  } else if (name == "header") {
    SetOption(optHeader, true);
    headerModifier_ = std::make_shared<const THeaderModifier>(value);
  } else if (name == "to") {
    SetOption(optTo, true);
    toModifier_ = ParseToModifier(value);
  } else if (name == "document" || name == "doc") {
    if (negated) {
      SetRequestType(TRequestType::Document, false);
      return;
    }
    SetRequestType(TRequestType::Document, true);
    if (isAllowlist_) {
      for (const TNetworkRuleOption option : {optElemhide, optJsinject, optUrlblock, optContent}) {
        SetOption(option, true, true);
      }
    }
  } else if (name == "stealth") {
    SetOption(optStealth, true);
    stealthModifier_ = std::make_shared<const TStealthModifier>(value);
  } else if (name == "popup") {
    SetRequestType(TRequestType::Document, true);
    SetOption(optPopup, true);
  } else if (name == "badfilter") {
    SetOption(optBadfilter, true);
  } else if (name == "csp") {
    SetCsp(value, false);
  } else if (name == "replace") {
    SetOption(optReplace, true);
    SetAdvanced(TAdvancedKind::Replace, std::make_shared<const TReplaceModifier>(value));
  } else if (name == "cookie") {
    SetOption(optCookie, true);
    SetAdvanced(TAdvancedKind::Cookie, std::make_shared<const TCookieModifier>(value));
  } else if (name == "redirect" || name == "redirect-rule") {
    SetOption(optRedirect, true);
    SetAdvanced(TAdvancedKind::Redirect, std::make_shared<const TRedirectModifier>(
                                             value, isAllowlist_, name == "redirect-rule"));
  } else if (name == "removeparam" || name == "queryprune") {
    SetOption(optRemoveparam, true);
    SetAdvanced(TAdvancedKind::Removeparam, std::make_shared<const TRemoveParamModifier>(value));
  } else if (name == "removeheader") {
    SetOption(optRemoveheader, true);
    SetAdvanced(TAdvancedKind::Removeheader,
                std::make_shared<const TRemoveHeaderModifier>(value, isAllowlist_));
  } else if (name == "permissions") {
    SetOption(optPermissions, true);
    SetAdvanced(TAdvancedKind::Permissions,
                std::make_shared<const TPermissionsModifier>(value, isAllowlist_));
  } else if (name == "jsonprune") {
    SetOption(optJsonprune, true);
    SetAdvanced(TAdvancedKind::Jsonprune, std::make_shared<const TJsonPruneModifier>(value));
  } else if (name == "xmlprune") {
    SetOption(optXmlprune, true);
    SetAdvanced(TAdvancedKind::Xmlprune, std::make_shared<const TXmlPruneModifier>(value));
  } else if (name == "hls") {
    SetOption(optHls, true);
    SetAdvanced(TAdvancedKind::Hls, std::make_shared<const THlsModifier>(value, isAllowlist_));
  } else if (name == "referrerpolicy") {
    SetOption(optReferrerpolicy, true);
    SetAdvanced(TAdvancedKind::Referrerpolicy,
                std::make_shared<const TReferrerPolicyModifier>(value, isAllowlist_));
  } else if (name == "client") {
    throw VeqRulesException("$client modifier currently not supported");
  } else if (name == "dnsrewrite") {
    throw VeqRulesException("Extension doesn't support $dnsrewrite modifier");
  } else if (name == "dnstype") {
    throw VeqRulesException("Extension doesn't support $dnstype modifier");
  } else if (name == "ctag") {
    throw VeqRulesException("Extension doesn't support $ctag modifier");
  } else if (name == "urltransform") {
    SetOption(optUrltransform, true);
    auto modifier = std::make_shared<const TUrlTransformModifier>(value, isAllowlist_);
    const bool wholeUrl = modifier->IsWholeUrl();
    SetAdvanced(TAdvancedKind::Urltransform, std::move(modifier));
    urltransformWholeUrl_ = wholeUrl;
  } else if (name == "app") {
    appModifier_ = std::make_shared<const TAppModifier>(value);
  } else if (name == "network") {
    SetOption(optNetwork, true);
  } else if (name == "extension") {
    SetOption(optExtension, !negated);
  } else if (name == "all") {
    if (isAllowlist_) {
      throw VeqRulesException("Rule with $all modifier can not be an allowlist rule");
    }
    for (int type = static_cast<int>(TRequestType::Document);
         type <= static_cast<int>(TRequestType::Other); ++type) {
      SetRequestType(static_cast<TRequestType>(type), true);
    }
    SetOption(optPopup, true);
    allTypes_ = true;
  } else if (name == "inline-script") {
    SetCsp(kInlineScriptCsp, true);
  } else if (name == "inline-font") {
    SetCsp(kInlineFontCsp, true);
  } else if (name == "empty") {
    SetOption(optRedirect, true);
    SetAdvanced(TAdvancedKind::Redirect,
                std::make_shared<const TRedirectModifier>("nooptext", isAllowlist_, false));
  } else if (name == "mp4") {
    SetOption(optRedirect, true);
    SetRequestType(TRequestType::Media, true);
    SetAdvanced(TAdvancedKind::Redirect,
                std::make_shared<const TRedirectModifier>("noopmp4-1s", isAllowlist_, false));
  } else {
    throw VeqRulesException("Unknown modifier");
  }
}

void TNetworkRule::SetDenyAllow(std::string_view value) {
  const TDomainModifier domains(value, '|');
  if (!domains.GetRestrictedDomains().empty()) {
    throw VeqRulesException("Invalid modifier: $denyallow domains cannot be negated");
  }
  for (const std::string& entry : domains.GetPermittedDomains()) {
    if (IsWildcardOrRegexDomain(entry)) {
      throw VeqRulesException(
          "Invalid modifier: $denyallow does not support wildcards and regex domains");
    }
  }
  denyAllow_ = domains.GetPermittedDomains();
}

void TNetworkRule::SetCsp(std::string_view text, bool append) {
  if (append && !cspText_.empty()) {
    cspText_ += "; ";
    cspText_ += text;
  } else {
    cspText_ = text;
  }
  SetOption(optCsp, true);
  SetAdvanced(TAdvancedKind::Csp, std::make_shared<const TCspModifier>(cspText_, isAllowlist_));
}

void TNetworkRule::CheckCompatibility() const {
  const bool hasMethod = methodModifier_.has_value();
  const bool hasTo = toModifier_.has_value();
  if (enabled_.Has(optHls)) {
    const bool typesOk =
        restrictedTypes_ == 0 &&
        (permittedTypes_ == 0 || permittedTypes_ == TypeBit(TRequestType::XmlHttpRequest));
    if (!enabled_.IsWithin(HlsAllowed) || !typesOk || !denyAllow_.empty() || hasMethod || hasTo) {
      throw VeqRulesException("$hls rules are not compatible with some other modifiers");
    }
    if (!isAllowlist_ &&
        (advancedKind_ != TAdvancedKind::Hls || advancedModifier_->GetValue().empty())) {
      throw VeqRulesException("Invalid $hls rule, value must not be empty");
    }
  }
  if (enabled_.Has(optNetwork)) {
    if (!enabled_.IsWithin(NetworkAllowed) || permittedTypes_ != 0 || restrictedTypes_ != 0 ||
        !permittedDomains_.empty() || !restrictedDomains_.empty() || !denyAllow_.empty() ||
        hasMethod || hasTo) {
      throw VeqRulesException("$network rules are not compatible with some other modifiers");
    }
  }
  const auto requireWithin = [this](TNetworkRuleOptions options, TNetworkRuleOptions allowed,
                                    const char* modifier) {
    if (!options.IsWithin(allowed)) {
      throw VeqRulesException(std::string(modifier) +
                              " rules are not compatible with some other modifiers");
    }
  };
  // Neither a request header nor a missing name can be tested together with $header.
  const auto isResponseRemoval = [this] {
    const std::string& value = advancedModifier_->GetValue();
    return !value.empty() && value.find("request:") == std::string::npos;
  };
  switch (advancedKind_) {
    case TAdvancedKind::Removeparam:
      requireWithin(allTypes_ ? enabled_.Without({optPopup}) : enabled_, RemoveparamAllowed,
                    "$removeparam");
      return;
    case TAdvancedKind::Removeheader:
      requireWithin(enabled_, RemoveheaderAllowed, "$removeheader");
      if (headerModifier_ && enabled_.Has(optHeader) && !isResponseRemoval()) {
        throw VeqRulesException(
            "Request headers removal of $removeheaders is not compatible with $header rules.");
      }
      return;
    case TAdvancedKind::Permissions:
      requireWithin(enabled_, PermissionsAllowed, "$permissions");
      return;
    case TAdvancedKind::Referrerpolicy:
      requireWithin(enabled_, ReferrerpolicyAllowed, "$referrerpolicy");
      return;
    case TAdvancedKind::Urltransform:
      requireWithin(enabled_, UrltransformAllowed, "$urltransform");
      return;
    case TAdvancedKind::Replace:
      if (!isAllowlist_ && advancedModifier_->GetValue().empty()) {
        throw VeqRulesException("Invalid $replace rule, replace value must not be empty");
      }
      return;
    default:
      break;
  }
  if (headerModifier_) {
    requireWithin(enabled_, HeaderAllowed, "$header");
    if (advancedModifier_ && enabled_.Has(optRemoveheader) && !isResponseRemoval()) {
      throw VeqRulesException(
          "$header rules are only compatible with response headers removal of $removeheader.");
    }
  } else if (hasTo && !denyAllow_.empty()) {
    throw VeqRulesException("modifier $to is not compatible with $denyallow modifier");
  }
}

void TNetworkRule::ComputePriority() {
  double p = 1;
  p += enabled_.Count(PriorityCountedOptions) + disabled_.Count(PriorityCountedOptions);
  if (!denyAllow_.empty()) p += 1;
  if (!restrictedDomains_.empty()) p += 1;
  if (methodModifier_ && !methodModifier_->Restricted.empty()) p += 1;
  if (restrictedTypes_ != 0) p += 1;
  if (toModifier_) p += 1;
  if (permittedTypes_ != 0) p += 50 + 50.0 / std::popcount(permittedTypes_);
  if (methodModifier_ && !methodModifier_->Permitted.empty()) {
    p += 50 + 50.0 / static_cast<double>(methodModifier_->Permitted.size());
  }
  if (headerModifier_) p += 50;
  if (!permittedDomains_.empty()) {
    p += 100 + 100.0 / static_cast<double>(permittedDomains_.size());
  }
  if (enabled_.Has(optRedirect)) p += 1000;
  p += 10000.0 * enabled_.Count(PriorityHeavyOptions);
  if (isAllowlist_) p += 100000;
  if (enabled_.Has(optImportant)) p += 1000000;
  priority_ = static_cast<int>(std::ceil(p));
}

bool TNetworkRule::IsRegexRule() const {
  return TSimpleRegex::isRegexPattern(pattern_->GetPattern());
}

const std::vector<std::string>& TNetworkRule::GetRestrictedApps() const {
  return appModifier_ ? appModifier_->GetRestrictedApps() : kNoStrings;
}

const std::vector<std::string>& TNetworkRule::GetPermittedApps() const {
  return appModifier_ ? appModifier_->GetPermittedApps() : kNoStrings;
}

const std::vector<THTTPMethod>& TNetworkRule::GetRestrictedMethods() const {
  return methodModifier_ ? methodModifier_->Restricted : kNoMethods;
}

const std::vector<THTTPMethod>& TNetworkRule::GetPermittedMethods() const {
  return methodModifier_ ? methodModifier_->Permitted : kNoMethods;
}

const std::vector<std::string>& TNetworkRule::GetPermittedToDomains() const {
  return toModifier_ ? toModifier_->Permitted : kNoStrings;
}

const std::vector<std::string>& TNetworkRule::GetRestrictedToDomains() const {
  return toModifier_ ? toModifier_->Restricted : kNoStrings;
}

bool TNetworkRule::IsDocumentAllowlist() const {
  return isAllowlist_ && enabled_.Has(optElemhide) && enabled_.Has(optJsinject) &&
         enabled_.Has(optUrlblock) && enabled_.Has(optContent);
}

bool TNetworkRule::IsCosmeticAllowlist() const {
  return enabled_.HasAny({optElemhide, optGenerichide, optSpecifichide, optJsinject, optContent});
}

bool TNetworkRule::IsUrlBlockAllowlist() const {
  return isAllowlist_ && enabled_.HasAny({optUrlblock, optGenericblock, optContent});
}

std::optional<std::string_view> TNetworkRule::GetAdvancedValue() const {
  if (!advancedModifier_) return std::nullopt;
  return std::string_view(advancedModifier_->GetValue());
}

}  // namespace veq
