#pragma once
// A page match that hands out given results: for rules a list file cannot carry (list files
// split lines at a lone CR), for rule objects a test builds, and for pages without any result.

#include <memory>
#include <utility>

#include "http/filtering/filter_match.h"

namespace veq::test {

class FixedMatch final : public IFilterMatch {
 public:
  explicit FixedMatch(IMatchingResultPtr matching, ICosmeticResultPtr cosmetic = nullptr)
      : matching_(std::move(matching)), cosmetic_(std::move(cosmetic)) {}
  INetworkRulePtr GetBasicRule() override {
    return matching_ ? matching_->GetBasicResult() : nullptr;
  }
  IMatchingResultPtr GetMatchingResult() override { return matching_; }
  ICosmeticResultPtr GetCosmeticResult() override { return cosmetic_; }
  TCosmeticRuleList GetHtmlRules(const IHttpMessage&) override { return {}; }
  INetworkRulePtr GetSourceRule() override { return nullptr; }
  bool IsBlocking() override { return false; }
  bool IsDocumentAllowlisted() override { return false; }
  bool HasContentOption() override { return false; }

 private:
  IMatchingResultPtr matching_;
  ICosmeticResultPtr cosmetic_;
};

}  // namespace veq::test
