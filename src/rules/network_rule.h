#pragma once
// TNetworkRule, the network (URL) rule behind INetworkRule: "@@" for an exception, a URL
// pattern and a "$" list of modifiers, parsed and validated once and immutable afterwards, so
// every matching thread shares it without locks (the pattern prepares its matcher lazily under
// its own lock). A rule keeps its text for sorting, logs and the block page.
//
// Matching tests run cheapest first and allocate nothing: the shortcut, method, party and
// request-type bits, the domain lists, and the URL pattern last.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/modifiers/domain_modifier.h"
#include "rules/modifiers/method_modifier.h"
#include "rules/modifiers/to_modifier.h"
#include "rules/network_rule_interface.h"
#include "rules/pattern.h"

namespace veq {

struct TSyntaxParsedModifier;
enum class TRequestType : std::uint8_t;  // rules/url/request_type.h
class IAppModifier;
using IAppModifierPtr = std::shared_ptr<const IAppModifier>;

class TNetworkRule final : public INetworkRule {
 public:
  // Raises VeqRulesException with a fixed message for every invalid rule; see the .cpp and the
  // modifiers' own headers for the texts.
  TNetworkRule(std::string_view text, int filterListId, int ruleIndex);
  TNetworkRule(const TNetworkRule&) = delete;
  TNetworkRule& operator=(const TNetworkRule&) = delete;

  int GetRuleIndex() const override { return ruleIndex_; }
  std::string GetText() const override { return text_; }
  int GetFilterListId() const override { return filterListId_; }

  const std::string& GetShortcut() const override { return pattern_->GetShortcut(); }
  bool IsAllowlist() const override { return isAllowlist_; }
  bool IsRegexRule() const override;
  const std::vector<std::string>& GetPermittedDomains() const override { return permittedDomains_; }
  const std::vector<std::string>& GetRestrictedDomains() const override {
    return restrictedDomains_;
  }
  bool IsGeneric() const override { return permittedDomains_.empty(); }
  const std::string& GetPattern() const override { return pattern_->GetPattern(); }
  const std::vector<std::string>& GetRestrictedApps() const override;
  const std::vector<std::string>& GetPermittedApps() const override;
  const std::vector<THTTPMethod>& GetRestrictedMethods() const override;
  const std::vector<THTTPMethod>& GetPermittedMethods() const override;
  bool IsOptionSet(TNetworkRuleOption option) const override {
    return enabled_.Has(option) || disabled_.Has(option);
  }
  bool IsOptionEnabled(int bit) const override { return enabled_.Has(bit); }
  using INetworkRule::IsOptionEnabled;
  bool HasOnlyOption(TNetworkRuleOption option) const override {
    return enabled_ == TNetworkRuleOptions{option};
  }
  bool IsOptionDisabled(TNetworkRuleOption option) const override { return disabled_.Has(option); }
  std::uint16_t GetPermittedRequestTypes() const override { return permittedTypes_; }
  std::uint16_t GetRestrictedRequestTypes() const override { return restrictedTypes_; }
  const std::vector<std::string>& GetPermittedToDomains() const override;
  const std::vector<std::string>& GetRestrictedToDomains() const override;
  const std::vector<std::string>& GetDenyAllowDomains() const override { return denyAllow_; }
  TNetworkRuleOptions GetEnabledOptions() const override { return enabled_; }
  TNetworkRuleOptions GetDisabledOptions() const override { return disabled_; }
  int GetPriority() const override { return priority_; }

  bool IsBadfilterOf(const INetworkRule& rule) const override;
  bool Match(const IRequest& request, bool checkShortcut) const override;
  bool MatchHostname(std::string_view host, std::string_view hostWithPort,
                     std::string_view app) const override;
  bool MatchDomainRestrictions(const IRequest& request) const override;
  bool MatchHeaders(const std::vector<THttpHeaderItem>& headers) const override;
  bool IsHigherPriorityThan(const INetworkRule& rule) const override {
    return rule.GetPriority() < priority_;
  }
  bool IsSimpleRule() const override;

  bool IsDocumentAllowlist() const override;
  bool IsCosmeticAllowlist() const override;
  bool IsUrlBlockAllowlist() const override;

  bool HasAdvancedModifier() const override { return advancedModifier_ != nullptr; }
  const IAdvancedModifierPtr& GetAdvancedModifier() const override { return advancedModifier_; }
  std::optional<std::string_view> GetAdvancedValue() const override;
  const IStealthModifierPtr& GetStealthModifier() const override { return stealthModifier_; }
  const IHeaderModifierPtr& GetHeaderModifier() const override { return headerModifier_; }

 private:
  // Which modifier AdvancedModifier holds; the compatibility checks and $urltransform's method
  // guard depend on it.
  enum class TAdvancedKind : std::uint8_t {
    None,
    Cookie,
    Replace,
    Redirect,
    Removeparam,
    Removeheader,
    Permissions,
    Referrerpolicy,
    Jsonprune,
    Xmlprune,
    Hls,
    Urltransform,
    Csp,
  };

  struct TModifier;  // a row of the modifier table (network_rule.cpp)

  void SetOption(TNetworkRuleOption option, bool enabled);
  void SetAdvanced(TAdvancedKind kind, IAdvancedModifierPtr modifier);
  void ParseOption(const TSyntaxParsedModifier& modifier);
  void SetDenyAllow(std::string_view value);
  void SetCsp(std::string_view text, bool append);
  void CheckCompatibility() const;
  void ComputePriority();

  bool MatchMethod(THTTPMethod method) const;
  bool MatchApp(std::string_view app) const;
  bool MatchDomainCondition(std::string_view host) const;

  std::string text_;
  int filterListId_;
  int ruleIndex_;
  bool isAllowlist_ = false;
  bool strictThirdParty_ = false;
  bool strictFirstParty_ = false;
  bool allTypes_ = false;
  bool urltransformWholeUrl_ = false;  // the $urltransform modifier rewrites the whole URL
  TAdvancedKind advancedKind_ = TAdvancedKind::None;
  std::uint16_t permittedTypes_ = 0;
  std::uint16_t restrictedTypes_ = 0;
  int priority_ = 1;
  TNetworkRuleOptions enabled_;
  TNetworkRuleOptions disabled_;
  std::optional<TPattern> pattern_;  // built last, once the options are known
  std::vector<std::string> permittedDomains_;
  std::vector<std::string> restrictedDomains_;
  // For long lists only; they point into the two lists above.
  TDomainListIndexPtr permittedIndex_;
  TDomainListIndexPtr restrictedIndex_;
  std::vector<std::string> denyAllow_;
  IAdvancedModifierPtr advancedModifier_;
  IStealthModifierPtr stealthModifier_;
  std::string cspText_;
  IAppModifierPtr appModifier_;
  std::optional<TMethodModifier> methodModifier_;
  std::optional<TToModifier> toModifier_;
  IHeaderModifierPtr headerModifier_;
};

}  // namespace veq
