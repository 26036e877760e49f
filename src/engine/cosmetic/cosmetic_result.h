#pragma once
// TCosmeticResult, the ICosmeticResult one engine query fills: four sub-results that sort each
// rule into its list as it is appended.

#include <vector>

#include "engine/cosmetic/cosmetic_result_interface.h"

namespace veq {

class TCosmeticStylesResult final : public ICosmeticStylesResult {
 public:
  void Append(ICosmeticRulePtr rule) override;
  void ShareGeneric(TSharedGenericRulesPtr shared, TGenericLeftOut leftOut) override;
  TCosmeticRuleView GetGeneric() const override;
  TCosmeticRuleView GetSpecific() const override { return specific_; }
  TCosmeticRuleView GetGenericExtCss() const override;
  TCosmeticRuleView GetSpecificExtCss() const override { return specificExtCss_; }

 private:
  TSharedGenericRulesPtr shared_;
  TGenericLeftOut leftOut_;
  TCosmeticRuleList generic_;
  TCosmeticRuleList specific_;
  TCosmeticRuleList genericExtCss_;
  TCosmeticRuleList specificExtCss_;
};

// The scripts or the HTML filtering rules of a page, generic and specific apart; one
// implementation for both interfaces, instantiated for each in the .cpp.
template <class TInterface>
class TCosmeticScopedResult final : public TInterface {
 public:
  void Append(ICosmeticRulePtr rule) override;
  // Only the shared Generic list counts here: scripts and HTML rules have no extended CSS.
  void ShareGeneric(TSharedGenericRulesPtr shared, TGenericLeftOut leftOut) override;
  TCosmeticRuleView GetGeneric() const override;
  TCosmeticRuleView GetSpecific() const override { return specific_; }
  TCosmeticRuleList GetAllRules() const override;

 private:
  TSharedGenericRulesPtr shared_;
  TGenericLeftOut leftOut_;
  TCosmeticRuleList generic_;
  TCosmeticRuleList specific_;
};
extern template class TCosmeticScopedResult<ICosmeticScriptsResult>;
extern template class TCosmeticScopedResult<ICosmeticHtmlResult>;
using TCosmeticScriptsResult = TCosmeticScopedResult<ICosmeticScriptsResult>;
using TCosmeticHtmlResult = TCosmeticScopedResult<ICosmeticHtmlResult>;

// Starts with four empty sub-results.
class TCosmeticResult final : public ICosmeticResult {
 public:
  TCosmeticRuleList GetScriptRules() const override { return js_.GetAllRules(); }
  ICosmeticStylesResult& GetElementHiding() override { return elementHiding_; }
  const ICosmeticStylesResult& GetElementHiding() const override { return elementHiding_; }
  ICosmeticStylesResult& GetCss() override { return css_; }
  const ICosmeticStylesResult& GetCss() const override { return css_; }
  ICosmeticScriptsResult& GetJs() override { return js_; }
  const ICosmeticScriptsResult& GetJs() const override { return js_; }
  ICosmeticHtmlResult& GetHtml() override { return html_; }
  const ICosmeticHtmlResult& GetHtml() const override { return html_; }

 private:
  TCosmeticStylesResult elementHiding_;
  TCosmeticStylesResult css_;
  TCosmeticScriptsResult js_;
  TCosmeticHtmlResult html_;
};

}  // namespace veq
