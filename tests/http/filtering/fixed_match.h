#pragma once
// IFilterMatch over a fixed matching result (or none), for tests of the steps that read a match
// without an engine.

#include <memory>
#include <utility>

#include "http/filtering/filter_match.h"
#include "rules/matching_result.h"

namespace veq::test {

class FixedMatch final : public IFilterMatch {
 public:
  explicit FixedMatch(IMatchingResultPtr result, TCosmeticRuleList htmlRules = {})
      : result_(std::move(result)), htmlRules_(std::move(htmlRules)) {}
  // The match of these rules, no document rule.
  static std::shared_ptr<FixedMatch> Of(TNetworkRules rules, TCosmeticRuleList htmlRules = {}) {
    return std::make_shared<FixedMatch>(
        std::make_shared<TMatchingResult>(std::move(rules), nullptr), std::move(htmlRules));
  }

  // A match whose basic rule is `rule` whatever the result would choose.
  static std::shared_ptr<FixedMatch> WithBasic(INetworkRulePtr rule) {
    auto match = Of({});
    match->basic_ = std::move(rule);
    return match;
  }

  INetworkRulePtr GetBasicRule() override {
    if (basic_) return basic_;
    return result_ ? result_->GetBasicResult() : nullptr;
  }
  IMatchingResultPtr GetMatchingResult() override { return result_; }
  ICosmeticResultPtr GetCosmeticResult() override { return nullptr; }
  TCosmeticRuleList GetHtmlRules(const IHttpMessage&) override { return htmlRules_; }
  INetworkRulePtr GetSourceRule() override { return nullptr; }
  bool IsBlocking() override { return IsBlockingRule(GetBasicRule()); }
  bool IsDocumentAllowlisted() override {
    const INetworkRulePtr rule = GetBasicRule();
    return rule && rule->IsDocumentAllowlist();
  }
  bool HasContentOption() override { return false; }

 private:
  IMatchingResultPtr result_;
  INetworkRulePtr basic_;
  TCosmeticRuleList htmlRules_;
};

}  // namespace veq::test
