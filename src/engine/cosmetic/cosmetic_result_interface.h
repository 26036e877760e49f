#pragma once
// ICosmeticResult, the cosmetic rules that apply to one page, sorted for the code that turns them
// into style sheets and scripts: element hiding and CSS injections by generic/specific and
// plain/extended CSS, scripts (with scriptlets) and HTML filtering rules by generic/specific. Every
// list keeps the order of appending and may hold a rule twice.
//
// One thread fills a result during one engine query; readers take it only when it is complete.

#include <memory>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_interface.h"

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

}  // namespace veq
