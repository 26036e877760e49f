#pragma once
// ICosmeticResult, the cosmetic rules that apply to one page, sorted for the code that turns them
// into style sheets and scripts: element hiding and CSS injections by generic/specific and
// plain/extended CSS, scripts (with scriptlets) and HTML filtering rules by generic/specific. Every
// list keeps the order of appending and may hold a rule twice.
//
// One thread fills a result during one engine query; readers take it only when it is complete.
// The generic lists usually start with rules an engine shares between all its pages, so the
// getters hand out views (TCosmeticRuleView) rather than lists.

#include <memory>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_interface.h"
#include "engine/cosmetic/cosmetic_rule_view.h"

namespace veq {

// The generic rules of one kind that an engine gives every page unless an exception or the rule's
// own domains leave one out, sorted as Append would sort them (extended CSS apart only for
// styles). Built once per engine, never changed, held by the results that use it.
struct TSharedGenericRules {
  TCosmeticRuleList Generic;
  TCosmeticRuleList GenericExtCss;
};
using TSharedGenericRulesPtr = std::shared_ptr<const TSharedGenericRules>;

// The positions of the shared generic rules one page leaves out.
struct TGenericLeftOut {
  TRulePositions Generic;
  TRulePositions GenericExtCss;
};

class ICosmeticContentResult {
 public:
  virtual ~ICosmeticContentResult() = default;
  virtual void Append(ICosmeticRulePtr rule) = 0;
  // Puts the shared generic rules, less the left-out positions, ahead of the generic rules
  // appended. Once per result; a later call replaces the earlier one.
  virtual void ShareGeneric(TSharedGenericRulesPtr shared, TGenericLeftOut leftOut) = 0;
  virtual TCosmeticRuleView GetGeneric() const = 0;
  virtual TCosmeticRuleView GetSpecific() const = 0;
};

// Element hiding or CSS injection; the plain lists hold rules without extended CSS.
class ICosmeticStylesResult : public ICosmeticContentResult {
 public:
  virtual TCosmeticRuleView GetGenericExtCss() const = 0;
  virtual TCosmeticRuleView GetSpecificExtCss() const = 0;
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
