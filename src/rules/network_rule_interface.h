#pragma once
// INetworkRule: what the engines, the matching result and the filtering read of a parsed
// network (URL) rule. The modifier objects a rule hands out are only declared here; a caller
// that looks into one includes its modifier header.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/network_rule_option.h"
#include "rules/rule.h"

namespace veq {

class IRequest;
struct THttpHeaderItem;
enum class THTTPMethod : std::uint8_t;  // rules/url/request_type.h

class IAdvancedModifier;
using IAdvancedModifierPtr = std::shared_ptr<const IAdvancedModifier>;
class IStealthModifier;
using IStealthModifierPtr = std::shared_ptr<const IStealthModifier>;
class IHeaderModifier;
using IHeaderModifierPtr = std::shared_ptr<const IHeaderModifier>;

// Held by shared pointers only: a lookup table keeps the raw pointer and shares the rule it
// matched from it.
class INetworkRule : public IRule, public std::enable_shared_from_this<INetworkRule> {
 public:
  virtual const std::string& GetShortcut() const = 0;
  virtual bool IsAllowlist() const = 0;
  // The pattern is a regular expression between "/".
  virtual bool IsRegexRule() const = 0;
  virtual const std::vector<std::string>& GetPermittedDomains() const = 0;
  virtual const std::vector<std::string>& GetRestrictedDomains() const = 0;
  // No permitted domains.
  virtual bool IsGeneric() const = 0;
  virtual const std::string& GetPattern() const = 0;
  virtual const std::vector<std::string>& GetRestrictedApps() const = 0;
  virtual const std::vector<std::string>& GetPermittedApps() const = 0;
  virtual const std::vector<THTTPMethod>& GetRestrictedMethods() const = 0;
  virtual const std::vector<THTTPMethod>& GetPermittedMethods() const = 0;
  // In the enabled or the disabled set.
  virtual bool IsOptionSet(TNetworkRuleOption option) const = 0;
  // False for bits above 39.
  virtual bool IsOptionEnabled(int bit) const = 0;
  bool IsOptionEnabled(TNetworkRuleOption option) const {
    return IsOptionEnabled(static_cast<int>(option));
  }
  // The enabled set is exactly {option}.
  virtual bool HasOnlyOption(TNetworkRuleOption option) const = 0;
  virtual bool IsOptionDisabled(TNetworkRuleOption option) const = 0;
  // Bit n stands for TRequestType n; 0 means no condition.
  virtual std::uint16_t GetPermittedRequestTypes() const = 0;
  virtual std::uint16_t GetRestrictedRequestTypes() const = 0;
  virtual const std::vector<std::string>& GetPermittedToDomains() const = 0;
  virtual const std::vector<std::string>& GetRestrictedToDomains() const = 0;
  virtual const std::vector<std::string>& GetDenyAllowDomains() const = 0;
  virtual TNetworkRuleOptions GetEnabledOptions() const = 0;
  virtual TNetworkRuleOptions GetDisabledOptions() const = 0;
  virtual int GetPriority() const = 0;

  // This $badfilter rule cancels `rule`.
  virtual bool IsBadfilterOf(const INetworkRule& rule) const = 0;
  // `checkShortcut` false: the caller has found the rule by its shortcut in the request's
  // lower-cased URL, and the test is skipped.
  virtual bool Match(const IRequest& request, bool checkShortcut) const = 0;
  // The host-level test of a connection: the pattern against the host, or against the host with
  // its port when the pattern names one.
  virtual bool MatchHostname(std::string_view host, std::string_view hostWithPort,
                             std::string_view app) const = 0;
  virtual bool MatchDomainRestrictions(const IRequest& request) const = 0;
  // The $header condition; false without one.
  virtual bool MatchHeaders(const std::vector<THttpHeaderItem>& headers) const = 0;
  // Strictly higher priority; of two equal rules neither is higher.
  virtual bool IsHigherPriorityThan(const INetworkRule& rule) const = 0;
  // No domains, no pair of type masks, nothing disabled, nothing enabled but $important and
  // $badfilter.
  virtual bool IsSimpleRule() const = 0;

  // An allowlist rule with elemhide, jsinject, urlblock and content ($document).
  virtual bool IsDocumentAllowlist() const = 0;
  // Elemhide, generichide, specifichide, jsinject or content.
  virtual bool IsCosmeticAllowlist() const = 0;
  // An allowlist rule with urlblock, genericblock or content.
  virtual bool IsUrlBlockAllowlist() const = 0;

  virtual bool HasAdvancedModifier() const = 0;
  virtual const IAdvancedModifierPtr& GetAdvancedModifier() const = 0;
  // The advanced modifier's value; none without one.
  virtual std::optional<std::string_view> GetAdvancedValue() const = 0;
  virtual const IStealthModifierPtr& GetStealthModifier() const = 0;
  virtual const IHeaderModifierPtr& GetHeaderModifier() const = 0;
};
using INetworkRulePtr = std::shared_ptr<const INetworkRule>;
using TNetworkRules = std::vector<INetworkRulePtr>;

}  // namespace veq
