#pragma once
// TCosmeticFilter: the HTML filtering rules of one page, parsed once, answering for each element
// the parser closes which element (itself or an ancestor) must be removed, and for each element
// still open while a page streams whether it might have to be.
//
// A rule whose content does not parse (a length or level that is not a decimal integer, an
// unclosed ":contains(/…") is skipped and logged once per process with its text; the page's
// other rules still apply. A filter belongs to one page and one thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "http/html/html_rule.h"
#include "http/html/html_types.h"

namespace veq {

class TCosmeticFilter {
 public:
  // Every rule of the list but the exception rules, in list order.
  explicit TCosmeticFilter(const TCosmeticRuleList& htmlRules);
  TCosmeticFilter(const TCosmeticFilter&) = delete;
  TCosmeticFilter& operator=(const TCosmeticFilter&) = delete;

  // The element to remove for this closed element, or null.
  IHtmlElementPtr FindMatch(const IHtmlElementPtr& element) const;
  // Whether the open element may still match: name, attribute and parent tests only, since its
  // content is not complete yet.
  bool MayMatch(const IHtmlElement& element) const;
  // Adds the tag names FindMatch and MayMatch read: the rules' own and their parents', or every
  // name for a rule without a tag name, with parent attribute tests but no parent name, or
  // that may remove an ancestor (it holds every open element).
  void AddNames(THtmlNameSet& names) const;
  // Of a start or void tag of a name AddNames added, read with its attributes: whether
  // FindMatch or MayMatch may need its element, as itself or as a parent. An element of the
  // tag's name and attributes, made without it, would match no rule.
  bool MayMatchTag(const TTagScan& scan) const;

 private:
  using TRuleRefs = std::vector<const THtmlRuleAttributes*>;

  // The rules an element of this name may match, in list order.
  const TRuleRefs& RulesFor(std::string_view name) const;

  std::vector<THtmlRuleAttributes> rules_;
  bool untagged_ = false;          // some rule names no tag: every rule is tried
  bool removesAncestors_ = false;  // some rule has parent-elements
  bool everyName_ = false;         // some rule may read any element
  THtmlNameSet parentNames_;
  TRuleRefs all_;
  std::vector<std::pair<std::string, TRuleRefs>> byName_;
};

}  // namespace veq
