#pragma once
// The answer to one match query: every network rule that matched a request, combined into what
// the filtering needs. Which rule blocks, allows or redirects the request, which cosmetic
// filtering stays on for the page, and for each modifier that changes a request or a response
// the rules that apply once the allowlist rules that cancel them are taken into account.
//
// Built once from the matched rules (their order is the tie-break: of equal priorities the first
// wins) and the page's frame rule, immutable afterwards. Getters compute their answer on each
// call from the rule buckets; arrays may hold allowlist rules, which mean "cancelled" and are
// never applied.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "rules/cosmetic_option.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/network_rule.h"

namespace veq {

using TNetworkRules = std::vector<INetworkRulePtr>;

class IMatchingResult {
 public:
  virtual ~IMatchingResult() = default;
  // The rule that decides the request: a blocking, allowlist or redirect rule, or none.
  virtual INetworkRulePtr GetBasicResult() const = 0;
  // The basic rule when it blocks a document.
  virtual INetworkRulePtr GetDocumentBlockingResult() const = 0;
  // The $stealth rule that switches off the named protection; with an empty name, a bare
  // $stealth rule.
  virtual INetworkRulePtr GetStealthRule(std::string_view name) const = 0;
  virtual TCosmeticOptions GetCosmeticOption() const = 0;
  virtual TNetworkRules GetReplaceRules() const = 0;
  virtual TNetworkRules GetJSONPruneRules() const = 0;  // sorted by rule text
  virtual TNetworkRules GetXmlPruneRules() const = 0;   // sorted by rule text
  virtual TNetworkRules GetHlsRules() const = 0;
  virtual bool HasHlsBlockingRules() const = 0;
  // One rule per policy text.
  virtual TNetworkRules GetCspRules() const = 0;
  virtual TNetworkRules GetPermissionsRules() const = 0;
  virtual INetworkRulePtr GetReferrerPolicyRule() const = 0;
  virtual TNetworkRules GetCookieRules() const = 0;
  virtual TNetworkRules GetRemoveParamRules() const = 0;
  virtual TNetworkRules GetRemoveHeaderRules() const = 0;
  virtual TNetworkRules GetUrlTransformRules() const = 0;
  // The $header rule that blocks a response with these headers, or the allowlist rule that
  // cancels it; none when no such rule matched.
  virtual INetworkRulePtr GetResponseHeadersResult(
      const std::vector<THttpHeaderItem>& headers) const = 0;
};
using IMatchingResultPtr = std::shared_ptr<const IMatchingResult>;

// The rules without the $badfilter rules and the rules they cancel, in the given order; the
// array unchanged when no $badfilter rule is among them.
TNetworkRules RemoveBadfilteredRules(TNetworkRules rules);

class TMatchingResult final : public IMatchingResult {
 public:
  // `documentRule`: the page's frame rule, the highest-priority url-block allowlist rule that
  // matched the page's own URL; null for none.
  TMatchingResult(TNetworkRules rules, INetworkRulePtr documentRule);

  INetworkRulePtr GetBasicResult() const override;
  INetworkRulePtr GetDocumentBlockingResult() const override;
  INetworkRulePtr GetStealthRule(std::string_view name) const override;
  TCosmeticOptions GetCosmeticOption() const override;
  TNetworkRules GetReplaceRules() const override;
  TNetworkRules GetJSONPruneRules() const override;
  TNetworkRules GetXmlPruneRules() const override;
  TNetworkRules GetHlsRules() const override;
  bool HasHlsBlockingRules() const override;
  TNetworkRules GetCspRules() const override;
  TNetworkRules GetPermissionsRules() const override;
  INetworkRulePtr GetReferrerPolicyRule() const override;
  TNetworkRules GetCookieRules() const override;
  TNetworkRules GetRemoveParamRules() const override;
  TNetworkRules GetRemoveHeaderRules() const override;
  TNetworkRules GetUrlTransformRules() const override;
  INetworkRulePtr GetResponseHeadersResult(
      const std::vector<THttpHeaderItem>& headers) const override;

 private:
  // One bucket per modifier, in the order a rule is sorted into the first that fits.
  enum TBucket {
    bCookie,
    bReplace,
    bJsonPrune,
    bXmlPrune,
    bHls,
    bUrlTransform,
    bRemoveParam,
    bRemoveHeader,
    bRedirect,
    bCsp,
    bStealth,
    bPermissions,
    bReferrerPolicy,
    bHeader,
    kBucketCount,
  };

  void AddRule(const INetworkRulePtr& rule, bool basicAllowed, bool genericAllowed);
  INetworkRulePtr GetRedirectRule() const;
  // The bucket through the allowlist, unless the page or the decision switches body filtering
  // off.
  TNetworkRules GetBodyFilteringRules(TBucket bucket) const;

  INetworkRulePtr basicRule_;
  INetworkRulePtr documentRule_;
  INetworkRulePtr cosmeticAllowlistRule_;
  std::array<TNetworkRules, kBucketCount> buckets_;
};

}  // namespace veq
