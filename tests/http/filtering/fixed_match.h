#pragma once
// IFilterMatch over a fixed matching result (or none) and cosmetic result (or none), for tests of
// the steps that read a match without an engine, and for cosmetic rules a list file cannot carry
// (list files split lines at a lone CR).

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

  // No network rule; the page's cosmetic result is `cosmetic`.
  static std::shared_ptr<FixedMatch> WithCosmetic(ICosmeticResultPtr cosmetic) {
    auto match = std::make_shared<FixedMatch>(nullptr);
    match->cosmetic_ = std::move(cosmetic);
    return match;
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
  ICosmeticResultPtr GetCosmeticResult() override { return cosmetic_; }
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
  ICosmeticResultPtr cosmetic_;
  TCosmeticRuleList htmlRules_;
};

}  // namespace veq::test
