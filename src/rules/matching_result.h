#pragma once
// TMatchingResult, the IMatchingResult of the network rules that matched a request and the
// page's frame rule, and the $badfilter step that comes before it. Built once from the matched
// rules (their order is the tie-break: of equal priorities the first wins); getters compute their
// answer on each call from the rule buckets.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules/cosmetic_option.h"
#include "rules/matching_result_interface.h"
#include "rules/network_rule_interface.h"

namespace veq {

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
  bool HasResponseHeaderRules() const override;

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

  // The bucket a rule is sorted into; kBucketCount for none.
  static int BucketOf(const INetworkRule& rule);
  std::span<const INetworkRulePtr> Bucket(TBucket bucket) const;
  INetworkRulePtr GetRedirectRule() const;
  // The bucket through the allowlist, unless the page or the decision switches body filtering
  // off.
  TNetworkRules GetBodyFilteringRules(TBucket bucket) const;

  INetworkRulePtr basicRule_;
  INetworkRulePtr documentRule_;
  INetworkRulePtr cosmeticAllowlistRule_;
  // The rules of every bucket in one array, bucket after bucket, each in the order given; bucket
  // b runs from bucketStart_[b] to bucketStart_[b + 1]. Most results have none, and a result
  // stays small while the cache keeps it.
  TNetworkRules bucketed_;
  std::array<std::uint32_t, kBucketCount + 1> bucketStart_{};
};

}  // namespace veq
