#pragma once
// IMatchingResult, the answer to one match query: every network rule that matched a request,
// combined into what the filtering needs. Which rule blocks, allows or redirects the request,
// which cosmetic filtering stays on for the page, and for each modifier that changes a request
// or a response the rules that apply once the allowlist rules that cancel them are taken into
// account. Immutable; arrays may hold allowlist rules, which mean "cancelled" and are never
// applied.

#include <memory>
#include <string_view>
#include <vector>

#include "rules/cosmetic_option.h"
#include "rules/network_rule_interface.h"

namespace veq {

struct THttpHeaderItem;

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
  // Whether a $header rule matched the request, so that GetResponseHeadersResult may find one:
  // without, a response's headers need not be gathered.
  virtual bool HasResponseHeaderRules() const = 0;
};
using IMatchingResultPtr = std::shared_ptr<const IMatchingResult>;

}  // namespace veq
