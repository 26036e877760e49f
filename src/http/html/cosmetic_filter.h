#pragma once
// TCosmeticFilter: the HTML filtering rules of one page, parsed once, answering for each element
// the parser closes which element (itself or an ancestor) must be removed, and for each element
// still open while a page streams whether it might have to be.
//
// A rule whose content does not parse (a length or level that is not a decimal integer, an
// unclosed ":contains(/…") is skipped and logged once per process with its text; the page's
// other rules still apply. A filter belongs to one page and one thread.

#include <vector>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "http/html/html_rule.h"
#include "http/html/html_types.h"

namespace veq {

class TCosmeticFilter {
 public:
  // Every rule of the list but the exception rules, in list order.
  explicit TCosmeticFilter(const TCosmeticRuleList& htmlRules);

  // The element to remove for this closed element, or null.
  IHtmlElementPtr FindMatch(const IHtmlElementPtr& element) const;
  // Whether the open element may still match: name, attribute and parent tests only, since its
  // content is not complete yet.
  bool MayMatch(const IHtmlElement& element) const;

 private:
  std::vector<THtmlRuleAttributes> rules_;
};

}  // namespace veq
