#pragma once
// The cosmetic rules that apply to one page, sorted for the code that turns them into style
// sheets and scripts: element hiding and CSS injections by generic/specific and plain/extended
// CSS, scripts (with scriptlets) and HTML filtering rules by generic/specific. Every list keeps
// the order of appending and may hold a rule twice.
//
// One thread fills a result during one engine query; readers take it only when it is complete.

#include <memory>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"

namespace veq {

using TCosmeticRuleList = std::vector<ICosmeticRulePtr>;

class ICosmeticContentResult {
 public:
  virtual ~ICosmeticContentResult() = default;
  virtual void Append(ICosmeticRulePtr rule) = 0;
  virtual const TCosmeticRuleList& GetGeneric() const = 0;
  virtual const TCosmeticRuleList& GetSpecific() const = 0;
};

// Element hiding or CSS injection; the plain lists hold rules without extended CSS.
class ICosmeticStylesResult : public ICosmeticContentResult {
 public:
  virtual const TCosmeticRuleList& GetGenericExtCss() const = 0;
  virtual const TCosmeticRuleList& GetSpecificExtCss() const = 0;
};

class ICosmeticScriptsResult : public ICosmeticContentResult {
 public:
  // A new list: the generic rules, then the specific ones.
  virtual TCosmeticRuleList GetAllRules() const = 0;
};

class ICosmeticHtmlResult : public ICosmeticContentResult {
 public:
  // A new list: the generic rules, then the specific ones.
  virtual TCosmeticRuleList GetAllRules() const = 0;
};

class ICosmeticResult {
 public:
  virtual ~ICosmeticResult() = default;
  // The script and scriptlet rules, generic first; a new list.
  virtual TCosmeticRuleList GetScriptRules() const = 0;
  virtual ICosmeticStylesResult& GetElementHiding() = 0;
  virtual const ICosmeticStylesResult& GetElementHiding() const = 0;
  virtual ICosmeticStylesResult& GetCss() = 0;
  virtual const ICosmeticStylesResult& GetCss() const = 0;
  virtual ICosmeticScriptsResult& GetJs() = 0;
  virtual const ICosmeticScriptsResult& GetJs() const = 0;
  virtual ICosmeticHtmlResult& GetHtml() = 0;
  virtual const ICosmeticHtmlResult& GetHtml() const = 0;
};
using ICosmeticResultPtr = std::shared_ptr<ICosmeticResult>;

class TCosmeticStylesResult final : public ICosmeticStylesResult {
 public:
  void Append(ICosmeticRulePtr rule) override;
  const TCosmeticRuleList& GetGeneric() const override { return generic_; }
  const TCosmeticRuleList& GetSpecific() const override { return specific_; }
  const TCosmeticRuleList& GetGenericExtCss() const override { return genericExtCss_; }
  const TCosmeticRuleList& GetSpecificExtCss() const override { return specificExtCss_; }

 private:
  TCosmeticRuleList generic_;
  TCosmeticRuleList specific_;
  TCosmeticRuleList genericExtCss_;
  TCosmeticRuleList specificExtCss_;
};

// The generic and specific lists that the scripts and HTML results share.
class TCosmeticRulesByScope {
 public:
  void Append(ICosmeticRulePtr rule);
  const TCosmeticRuleList& Generic() const { return generic_; }
  const TCosmeticRuleList& Specific() const { return specific_; }
  TCosmeticRuleList AllRules() const;

 private:
  TCosmeticRuleList generic_;
  TCosmeticRuleList specific_;
};

class TCosmeticScriptsResult final : public ICosmeticScriptsResult {
 public:
  void Append(ICosmeticRulePtr rule) override { rules_.Append(std::move(rule)); }
  const TCosmeticRuleList& GetGeneric() const override { return rules_.Generic(); }
  const TCosmeticRuleList& GetSpecific() const override { return rules_.Specific(); }
  TCosmeticRuleList GetAllRules() const override { return rules_.AllRules(); }

 private:
  TCosmeticRulesByScope rules_;
};

class TCosmeticHtmlResult final : public ICosmeticHtmlResult {
 public:
  void Append(ICosmeticRulePtr rule) override { rules_.Append(std::move(rule)); }
  const TCosmeticRuleList& GetGeneric() const override { return rules_.Generic(); }
  const TCosmeticRuleList& GetSpecific() const override { return rules_.Specific(); }
  TCosmeticRuleList GetAllRules() const override { return rules_.AllRules(); }

 private:
  TCosmeticRulesByScope rules_;
};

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
