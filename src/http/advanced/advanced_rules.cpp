/*
 * Applies the modifiers of the matched rules to one HTTP message. Apply takes the match result
 * down one of two paths: a request may get a new URL or a redirect, then cookie and header edits;
 * a response gets header edits first and body edits last. A redirect is left in blockResponse_,
 * and Apply answers whether that is set. Body edits work on a copy of the content and write it
 * back only when it changed, reporting counts and failures to host_. The order matters because
 * later steps see the output of earlier ones.
 */
#include "http/advanced/advanced_rules.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"
#include "http/advanced/cookie_rules.h"
#include "http/headers/http_headers.h"
#include "http/messages/http_content.h"
#include "http/utils/encoding.h"
#include "rules/content/hls_playlist.h"
#include "rules/content/xml_prune.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/modifiers/header_policy_modifiers.h"
#include "rules/modifiers/hls_modifier.h"
#include "rules/modifiers/json_prune_modifier.h"
#include "rules/modifiers/remove_header_modifier.h"
#include "rules/modifiers/removeparam_modifier.h"
#include "rules/modifiers/replace_modifier.h"
#include "rules/modifiers/url_transform_modifier.h"
#include "rules/modifiers/xml_prune_modifier.h"
#include "rules/url/url_utils.h"

namespace veq {

namespace {

// Null when the rule has no modifier or one of another type. The pointer does not own the
// modifier, so the rule must outlive it.
template <typename TModifier>
const TModifier* ModifierOf(const INetworkRule& rule) {
  return dynamic_cast<const TModifier*>(rule.GetAdvancedModifier().get());
}

std::string_view ValueOf(const INetworkRule& rule) {
  return rule.GetAdvancedValue().value_or(std::string_view{});
}

// A browser re-sends a 302 answer to a POST as a GET and loses the body; 307 keeps both.
IBlockResponsePtr RedirectTo(const std::string& url, std::string_view method) {
  const bool keepsNoBody = method == "GET" || method == "HEAD";
  return CreateRedirectResponse(url, false, keepsNoBody ? 302 : 307);
}

// One body-rule kind: answers whether the rule produced `result` from `text`.
using TBodyApplier =
    std::function<bool(const INetworkRule& rule, const std::string& text, std::string& result)>;

bool ReplaceApplier(const INetworkRule& rule, const std::string& text, std::string& result) {
  const auto* modifier = ModifierOf<TReplaceModifier>(rule);
  if (!modifier) return false;
  // True even when the text came out the same; ApplyBodyRules compares the two.
  result = modifier->GetApplyFunction()(text);
  return true;
}

bool JsonPruneApplier(const INetworkRule& rule, const std::string& text, std::string& result) {
  if (!rule.IsOptionEnabled(TNetworkRuleOption::optJsonprune)) return false;
  const auto* modifier = ModifierOf<IJsonPruneModifier>(rule);
  return modifier && modifier->Prune(text, result);
}

bool XmlPruneApplier(const INetworkRule& rule, const std::string& text, std::string& result) {
  const auto* modifier = ModifierOf<TXmlPruneModifier>(rule);
  // Unlike in the other two appliers, a missing modifier does not refuse the rule: Prune runs with
  // an empty value.
  return TXmlPrune::Prune(text, modifier ? std::string_view(modifier->GetValue()) : "", result);
}

// Each replacement works on the output of the one before, so the order can change the result.
// Sorting by pattern and then value keeps it from depending on the order in which the rules were
// matched.
TNetworkRules SortedReplaceRules(TNetworkRules rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
    if (a->GetPattern() != b->GetPattern()) return a->GetPattern() < b->GetPattern();
    return ValueOf(*a) < ValueOf(*b);
  });
  return rules;
}

}  // namespace

TAdvancedRules::TAdvancedRules(IHttpMessagePtr message, IAdvancedRulesHost& host,
                               IFilterMatchPtr match)
    : message_(std::move(message)), match_(std::move(match)), host_(host) {}

bool TAdvancedRules::Apply() {
  cspValueCount_ = 0;
  if (!match_ || !message_) return false;
  const IMatchingResultPtr result = match_->GetMatchingResult();
  if (!result) return false;
  const INetworkRulePtr basicRule = result->GetBasicResult();
  if (message_->IsRequest()) {
    ApplyToRequest(*result);
  } else {
    ApplyToResponse(*result, basicRule);
  }
  return blockResponse_ != nullptr;
}

void TAdvancedRules::ApplyToRequest(const IMatchingResult& result) {
  TNetworkRules transforms = result.GetUrlTransformRules();
  // A redirected CORS preflight fails, so OPTIONS keeps its parameters.
  const std::string& method = message_->GetMethod();
  const TNetworkRules removals = method == "GET" || method == "HEAD" || method == "POST"
                                     ? result.GetRemoveParamRules()
                                     : TNetworkRules();
  // Most requests meet neither kind of rule: their URL is not copied.
  if (!transforms.empty() || !removals.empty()) {
    const std::string url = message_->GetURL();
    std::stable_sort(transforms.begin(), transforms.end(),
                     [](const auto& a, const auto& b) { return ValueOf(*a) < ValueOf(*b); });
    // If a transform turns /old?id=1 into /new?id=1 on the same origin and a removal then drops
    // id, the message gets /new?id=1 and the browser a redirect to that address without id.
    std::string transformed = url;
    for (const INetworkRulePtr& rule : transforms) {
      if (rule->IsAllowlist()) continue;
      if (const auto* modifier = ModifierOf<IUrlTransformModifier>(*rule)) {
        transformed = modifier->Transform(transformed);
      }
    }

    std::string cleaned = transformed;
    for (const INetworkRulePtr& rule : removals) {
      if (rule->IsAllowlist()) continue;
      if (const auto* modifier = ModifierOf<TRemoveParamModifier>(*rule)) {
        cleaned = modifier->RemoveParameters(cleaned);
      }
    }

    if (transformed != url) {
      std::string_view oldOrigin, newOrigin, rest;
      SplitUrlOrigin(url, oldOrigin, rest);
      SplitUrlOrigin(transformed, newOrigin, rest);
      // Scheme and host ignore case, so a change of case alone is no new origin. A real one is
      // answered with a redirect, which goes to cleaned so that a single redirect carries both
      // edits.
      if (!EqualsIgnoreAsciiCase(oldOrigin, newOrigin)) {
        blockResponse_ = RedirectTo(cleaned, method);
      } else {
        message_->SetURL(transformed);
      }
    }
    // Compared with transformed, not url: a transform that stays on the origin needs no redirect,
    // a removed parameter does.
    if (!blockResponse_ && cleaned != transformed) blockResponse_ = RedirectTo(cleaned, method);
    if (blockResponse_) return;
  }

  if (const IHTTPHeadersPtr headers = message_->GetHeaders()) {
    ApplyCookieRules(result.GetCookieRules(), true, *headers);
  }
  ApplyRemoveHeader(result);
}

void TAdvancedRules::ApplyToResponse(const IMatchingResult& result,
                                     const INetworkRulePtr& basicRule) {
  // A document allowlist rule exempts the whole response, headers included; the optContent test
  // further down spares only the body.
  if (basicRule && basicRule->IsDocumentAllowlist()) return;
  ApplyCsp(result);
  ApplyPermissions(result);
  ApplyReferrerPolicy(result);
  if (const IHTTPHeadersPtr headers = message_->GetHeaders()) {
    ApplyCookieRules(result.GetCookieRules(), false, *headers);
  }
  // Runs after the policy steps, so it can also remove a header they have just added.
  ApplyRemoveHeader(result);
  if (basicRule && basicRule->IsOptionEnabled(TNetworkRuleOption::optContent)) return;
  // The partial test comes first, so a partial message never logs the size warning.
  if (message_->IsPartial() || BodyPastBound(result)) return;
  ApplyBodyRules(result);
  ApplyHls(result);
}

bool TAdvancedRules::BodyPastBound(const IMatchingResult& result) {
  const IHttpContentPtr content = message_->GetContent();
  // A body of exactly kMaxBodySize bytes is still edited. Without content the answer is false, and
  // the body steps test for that themselves.
  if (!content || content->GetContentLength() <= kMaxBodySize) return false;
  if (result.GetReplaceRules().empty() && result.GetJSONPruneRules().empty() &&
      result.GetXmlPruneRules().empty() && result.GetHlsRules().empty()) {
    return true;
  }
  // The host only: an address may carry secrets.
  host_.LogWarning("Content modifiers given up for " + std::string(message_->GetHost()) +
                   ": a body of " + std::to_string(content->GetContentLength()) +
                   " bytes is past their bound of " + std::to_string(kMaxBodySize));
  return true;
}

bool TAdvancedRules::HeaderConditionHolds(const INetworkRule& rule) const {
  if (!rule.IsOptionEnabled(TNetworkRuleOption::optHeader)) return true;
  // Built anew for each rule from the current headers, so a header that an earlier rule removed no
  // longer counts in the next rule's condition.
  std::vector<THttpHeaderItem> items;
  if (const IHTTPHeadersPtr headers = message_->GetHeaders()) {
    for (const TElementHeader& header : headers->ToArray()) {
      items.push_back({header.Key, header.Value});
    }
  }
  return rule.MatchHeaders(items);
}

void TAdvancedRules::ApplyRemoveHeader(const IMatchingResult& result) {
  const IHTTPHeadersPtr headers = message_->GetHeaders();
  if (!headers) return;
  for (const INetworkRulePtr& rule : result.GetRemoveHeaderRules()) {
    const auto* modifier = ModifierOf<TRemoveHeaderModifier>(*rule);
    if (!modifier || rule->IsAllowlist() || !HeaderConditionHolds(*rule)) continue;
    if (const auto name = modifier->GetHeaderName(message_->IsRequest())) {
      headers->RemoveHeader(*name);
    }
  }
}

void TAdvancedRules::ApplyCsp(const IMatchingResult& result) {
  if (!message_->IsDocument()) return;
  const IHTTPHeadersPtr headers = message_->GetHeaders();
  if (!headers) return;
  for (const INetworkRulePtr& rule : result.GetCspRules()) {
    if (rule->IsAllowlist() || !HeaderConditionHolds(*rule)) continue;
    const std::string_view value = ValueOf(*rule);
    if (value.empty()) continue;
    headers->Add("Content-Security-Policy", value, false);
    ++cspValueCount_;
  }
}

void TAdvancedRules::ApplyPermissions(const IMatchingResult& result) {
  if (!message_->IsDocument()) return;
  const IHTTPHeadersPtr headers = message_->GetHeaders();
  if (!headers) return;
  // One bit per request type, at the position of its enum value: a value of 3 would give the mask
  // 8.
  constexpr auto kSubDocumentBit = 1u << static_cast<unsigned>(TRequestType::SubDocument);
  const bool isSubDocument = message_->GetRequestType() == TRequestType::SubDocument;
  for (const INetworkRulePtr& rule : result.GetPermissionsRules()) {
    const bool forSubDocuments = (rule->GetPermittedRequestTypes() & kSubDocumentBit) != 0;
    // Both must agree: a rule that includes sub-documents applies to them alone, any other rule to
    // the remaining documents alone.
    if (forSubDocuments != isSubDocument) continue;
    if (rule->IsAllowlist() || !ModifierOf<TPermissionsModifier>(*rule)) continue;
    const std::string_view value = ValueOf(*rule);
    if (value.empty()) continue;
    headers->AddHeaderLine("Permissions-Policy: " + std::string(value));
  }
}

void TAdvancedRules::ApplyReferrerPolicy(const IMatchingResult& result) {
  const INetworkRulePtr rule = result.GetReferrerPolicyRule();
  const IHTTPHeadersPtr headers = message_->GetHeaders();
  if (!rule || !headers) return;
  // The site's own policy is removed first, so that the rule's is the only one left.
  headers->RemoveHeader("Referrer-Policy");
  headers->Add("Referrer-Policy", ValueOf(*rule), false);
}

void TAdvancedRules::ApplyBodyRules(const IMatchingResult& result) {
  const struct {
    const char* kind;
    TNetworkRules rules;
    TBodyApplier applier;
  } kinds[] = {
      {"$replace", SortedReplaceRules(result.GetReplaceRules()), ReplaceApplier},
      {"$jsonprune", result.GetJSONPruneRules(), JsonPruneApplier},
      {"$xmlprune", result.GetXmlPruneRules(), XmlPruneApplier},
  };
  // The content is read again for each kind, so $jsonprune sees what $replace wrote, and $xmlprune
  // what both wrote.
  for (const auto& kind : kinds) {
    if (kind.rules.empty()) continue;
    const IHttpContentPtr content = message_->GetContent();
    if (!content) continue;
    std::string text = content->GetContentAsString();
    if (text.empty()) continue;
    bool changed = false;
    for (const INetworkRulePtr& rule : kind.rules) {
      if (rule->IsAllowlist()) continue;
      // The catch is per rule: a rule that throws leaves text as it was, because its output goes
      // to next, and the following rules still run.
      try {
        std::string next;
        if (!kind.applier(*rule, text, next) || next == text) continue;
        text = std::move(next);
        changed = true;
        host_.CountBlock();
        host_.CountRule(rule->GetFilterListId());
      } catch (const std::exception& error) {
        host_.LogWarning(std::string(kind.kind) + " failed (" + ExceptionClassName(error) + ": " +
                         error.what() + ") rule=" + rule->GetText() +
                         " url=" + host_.GetTransactionURL());
      }
    }
    if (changed) content->SetContentAsString(text);
  }
}

void TAdvancedRules::ApplyHls(const IMatchingResult& result) {
  const TNetworkRules rules = result.GetHlsRules();
  if (rules.empty()) return;
  const IHttpContentPtr content = message_->GetContent();
  if (!content) return;
  std::string text;
  if (!DecodePlaylistBytes(content->GetContentAsBytes(), text)) return;
  // Entry i of owners is the rule that modifiers[i] came from; both are filled together so that an
  // applied modifier can be traced back to its filter list.
  std::vector<IHlsModifierPtr> modifiers;
  std::vector<INetworkRulePtr> owners;
  for (const INetworkRulePtr& rule : rules) {
    if (rule->IsAllowlist()) continue;
    auto modifier = std::dynamic_pointer_cast<const IHlsModifier>(rule->GetAdvancedModifier());
    if (!modifier) continue;
    modifiers.push_back(std::move(modifier));
    owners.push_back(rule);
  }
  if (modifiers.empty()) return;
  std::vector<IHlsModifierPtr> applied;
  std::string pruned;
  PruneHlsPlaylist(text, modifiers, applied, pruned);
  if (pruned == text || applied.empty()) return;
  // The pruned text is UTF-8, so the encoding is set to match before the raw bytes go in.
  content->SetContentEncoding(TEncoding::Utf8());
  content->SetContentBytes(pruned);
  // One block for the whole playlist, where ApplyBodyRules counts one per changing rule.
  host_.CountBlock();
  for (std::size_t i = 0; i < modifiers.size(); ++i) {
    // Compares modifier objects: with three modifiers and only the second in applied, just
    // owners[1] is counted.
    if (std::find(applied.begin(), applied.end(), modifiers[i]) != applied.end()) {
      host_.CountRule(owners[i]->GetFilterListId());
    }
  }
}

}  // namespace veq
