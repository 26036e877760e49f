/*
 * Forwards the calls of the rule interface to a wrapped rule, so that a subclass overrides just
 * the answer it wants to change. Forwarding goes one way: the wrapped rule is a separate object
 * and never calls back into the wrapper, so an override is seen by callers of the wrapper but not
 * by the wrapped rule's own logic. A virtual method added to the interface needs a forwarder here
 * too, or the wrapper stays abstract or answers with the interface's default.
 */
#pragma once
// A network rule that answers everything as the rule it wraps, for test rules that change one
// answer of a real rule.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/network_rule_interface.h"

namespace veq::test {

class DelegatingRule : public INetworkRule {
 public:
  // The pointer must not be null, as the methods dereference it without a check. Subclasses can
  // inherit this constructor with a using declaration, as ThrowingModifierRule does.
  explicit DelegatingRule(INetworkRulePtr inner) : inner_(std::move(inner)) {}

  // The reference is the one the wrapped rule hands out, here and in the other getters that return
  // references, so it must not be used after that rule is gone.
  const std::string& GetShortcut() const override { return inner_->GetShortcut(); }
  bool IsAllowlist() const override { return inner_->IsAllowlist(); }
  bool IsRegexRule() const override { return inner_->IsRegexRule(); }
  const std::vector<std::string>& GetPermittedDomains() const override {
    return inner_->GetPermittedDomains();
  }
  const std::vector<std::string>& GetRestrictedDomains() const override {
    return inner_->GetRestrictedDomains();
  }
  bool IsGeneric() const override { return inner_->IsGeneric(); }
  const std::string& GetPattern() const override { return inner_->GetPattern(); }
  const std::vector<std::string>& GetRestrictedApps() const override {
    return inner_->GetRestrictedApps();
  }
  const std::vector<std::string>& GetPermittedApps() const override {
    return inner_->GetPermittedApps();
  }
  const std::vector<THTTPMethod>& GetRestrictedMethods() const override {
    return inner_->GetRestrictedMethods();
  }
  const std::vector<THTTPMethod>& GetPermittedMethods() const override {
    return inner_->GetPermittedMethods();
  }
  // The option queries are forwarded separately. A subclass that changes one of them leaves
  // IsOptionEnabled, HasOnlyOption and GetEnabledOptions with the old answer, so it has to
  // override each one its caller reads.
  bool IsOptionSet(TNetworkRuleOption option) const override { return inner_->IsOptionSet(option); }
  bool IsOptionEnabled(int bit) const override { return inner_->IsOptionEnabled(bit); }
  bool HasOnlyOption(TNetworkRuleOption option) const override {
    return inner_->HasOnlyOption(option);
  }
  bool IsOptionDisabled(TNetworkRuleOption option) const override {
    return inner_->IsOptionDisabled(option);
  }
  std::uint16_t GetPermittedRequestTypes() const override {
    return inner_->GetPermittedRequestTypes();
  }
  std::uint16_t GetRestrictedRequestTypes() const override {
    return inner_->GetRestrictedRequestTypes();
  }
  const std::vector<std::string>& GetPermittedToDomains() const override {
    return inner_->GetPermittedToDomains();
  }
  const std::vector<std::string>& GetRestrictedToDomains() const override {
    return inner_->GetRestrictedToDomains();
  }
  const std::vector<std::string>& GetDenyAllowDomains() const override {
    return inner_->GetDenyAllowDomains();
  }
  TNetworkRuleOptions GetEnabledOptions() const override { return inner_->GetEnabledOptions(); }
  TNetworkRuleOptions GetDisabledOptions() const override { return inner_->GetDisabledOptions(); }
  int GetPriority() const override { return inner_->GetPriority(); }
  // The wrapped rule compares itself with the argument, so overrides made on this wrapper play no
  // part. With the wrapper as the argument of another rule's call, they can be seen.
  bool IsBadfilterOf(const INetworkRule& rule) const override {
    return inner_->IsBadfilterOf(rule);
  }
  // Matching runs entirely inside the wrapped rule: overriding GetPermittedDomains, for example,
  // does not change what matches.
  bool Match(const IRequest& request, bool checkShortcut) const override {
    return inner_->Match(request, checkShortcut);
  }
  bool MatchHostname(std::string_view host, std::string_view hostWithPort,
                     std::string_view app) const override {
    return inner_->MatchHostname(host, hostWithPort, app);
  }
  bool MatchDomainRestrictions(const IRequest& request) const override {
    return inner_->MatchDomainRestrictions(request);
  }
  bool MatchHeaders(const std::vector<THttpHeaderItem>& headers) const override {
    return inner_->MatchHeaders(headers);
  }
  // An overridden GetPriority has no effect on this comparison while the wrapper is the left side;
  // override both to change the order.
  bool IsHigherPriorityThan(const INetworkRule& rule) const override {
    return inner_->IsHigherPriorityThan(rule);
  }
  bool IsSimpleRule() const override { return inner_->IsSimpleRule(); }
  bool IsDocumentAllowlist() const override { return inner_->IsDocumentAllowlist(); }
  bool IsCosmeticAllowlist() const override { return inner_->IsCosmeticAllowlist(); }
  bool IsUrlBlockAllowlist() const override { return inner_->IsUrlBlockAllowlist(); }
  // Kept apart from GetAdvancedModifier, so a subclass can still report a modifier and fail only
  // when it is fetched.
  bool HasAdvancedModifier() const override { return inner_->HasAdvancedModifier(); }
  const IAdvancedModifierPtr& GetAdvancedModifier() const override {
    return inner_->GetAdvancedModifier();
  }
  // The view points into text owned elsewhere, so it must not be kept longer than the rule; an
  // empty optional passes through unchanged.
  std::optional<std::string_view> GetAdvancedValue() const override {
    return inner_->GetAdvancedValue();
  }
  const IStealthModifierPtr& GetStealthModifier() const override {
    return inner_->GetStealthModifier();
  }
  const IHeaderModifierPtr& GetHeaderModifier() const override {
    return inner_->GetHeaderModifier();
  }
  int GetRuleIndex() const override { return inner_->GetRuleIndex(); }
  std::string GetText() const override { return inner_->GetText(); }
  int GetFilterListId() const override { return inner_->GetFilterListId(); }

 private:
  // Private, so subclasses reach the wrapped rule's answer through the base method, such as
  // DelegatingRule::GetPriority().
  INetworkRulePtr inner_;
};

}  // namespace veq::test
