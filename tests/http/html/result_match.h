#pragma once
// A page match that hands out a given cosmetic result, for rules a list file cannot carry (list
// files split lines at a lone CR) and for pages without any cosmetic result.

#include <memory>
#include <utility>

#include "http/filtering/filter_match.h"

namespace veq::test {

class ResultMatch final : public IFilterMatch {
 public:
  explicit ResultMatch(ICosmeticResultPtr result) : result_(std::move(result)) {}
  INetworkRulePtr GetBasicRule() override { return nullptr; }
  IMatchingResultPtr GetMatchingResult() override { return nullptr; }
  ICosmeticResultPtr GetCosmeticResult() override { return result_; }
  TCosmeticRuleList GetHtmlRules(const IHttpMessage&) override { return {}; }
  INetworkRulePtr GetSourceRule() override { return nullptr; }
  bool IsBlocking() override { return false; }
  bool IsDocumentAllowlisted() override { return false; }
  bool HasContentOption() override { return false; }

 private:
  ICosmeticResultPtr result_;
};

}  // namespace veq::test
