/*
 * Tests page elements and scanned tags against the parsed HTML rules by name, attributes, content
 * and parent. The constructor parses the rules and builds pointers into that list plus summary
 * flags, which the const queries then read. AddNames gives the tag names worth reporting,
 * MayMatchTag judges a tag before its element exists, MayMatch an element still open, and
 * FindMatch a finished one. The early answers may say yes too often, but a wrong no would lose a
 * removal.
 */
#include "http/html/cosmetic_filter.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>

#include "foundation/text/text_case.h"
#include "http/messages/message_log.h"

namespace veq {
namespace {

// Each skipped rule is logged once per process, not once per page it would apply to.
bool FirstWarning(const std::string& ruleText) {
  // Filters of different pages may run on different threads and share this set, so lookup and
  // insertion happen under one lock. Of two rules with the same text, the second stays silent.
  static std::mutex lock;
  static std::unordered_set<std::string> warned;
  std::lock_guard guard(lock);
  return warned.insert(ruleText).second;
}

bool HasToken(std::string_view value, std::string_view token) {
  std::size_t start = 0;
  // The bound includes value.size(), so a separator at the end is followed by one last, empty
  // piece. "ad big" gives the pieces "ad" and "big"; the token "bi" equals neither and fails,
  // where kContains would accept it.
  while (start <= value.size()) {
    const std::size_t end = value.find_first_of(" \t\n\r", start);
    if (value.substr(start, end - start) == token) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// `value` is the first value of the selector's attribute, null without one.
bool SelectorHolds(const std::string* value, const TSelector& selector) {
  if (value == nullptr) return false;
  switch (selector.Kind) {
    case TSelector::kContains:
      return value->find(selector.Value) != std::string::npos;
    case TSelector::kEquals:
      return *value == selector.Value;
    case TSelector::kToken:
      return HasToken(*value, selector.Value);
    default:
      return true;
  }
}

// `valueOf(name)` answers an attribute's first value or null, over an element or a scanned tag.
template <typename ValueOf>
bool SelectorsHold(bool hasAttributes, const std::vector<TSelector>& selectors, ValueOf valueOf) {
  // An empty selector list holds for an element without attributes too, so this test has to come
  // before the next one.
  if (selectors.empty()) return true;
  if (!hasAttributes) return false;
  for (const TSelector& selector : selectors) {
    if (!SelectorHolds(valueOf(selector.Name), selector)) return false;
  }
  return true;
}

bool SelectorsHold(const IHtmlElement& element, const std::vector<TSelector>& selectors) {
  return SelectorsHold(element.HasAttributes(), selectors, [&element](std::string_view name) {
    return element.GetAttributeValue(name);
  });
}

bool SelectorsHold(const TTagScan& scan, const std::vector<TSelector>& selectors) {
  return SelectorsHold(scan.AttrCount > 0, selectors, [&scan](std::string_view name) {
    for (std::int32_t i = 0; i < scan.AttrCount; ++i) {
      if (scan.AttrNames[static_cast<std::size_t>(i)] == name) {
        return &scan.AttrValues[static_cast<std::size_t>(i)];
      }
    }
    return static_cast<const std::string*>(nullptr);
  });
}

bool ParentHolds(const IHtmlElement& element, const THtmlRuleAttributes& rule) {
  if (!rule.ParentTagName && rule.ParentSelectors.empty()) return true;
  const IHtmlElementPtr parent = element.GetParent();
  // Only the direct parent is tested, and an element without one fails a rule that has any parent
  // test.
  if (!parent) return false;
  if (rule.ParentTagName && parent->GetName() != *rule.ParentTagName) return false;
  return SelectorsHold(*parent, rule.ParentSelectors);
}

bool ShapeHolds(const IHtmlElement& element, const THtmlRuleAttributes& rule) {
  if (rule.TagName && element.GetName() != *rule.TagName) return false;
  return SelectorsHold(element, rule.Selectors);
}

bool Matches(const IHtmlElement& element, const THtmlRuleAttributes& rule) {
  if (!ShapeHolds(element, rule)) return false;
  // A limit of zero or less counts as no limit, and both bounds are inclusive: with MaxLength 100
  // a content length of 100 passes and 101 fails.
  if (rule.MaxLength && *rule.MaxLength > 0 && element.ContentLength() > *rule.MaxLength) {
    return false;
  }
  if (rule.MinLength && *rule.MinLength > 0 && element.ContentLength() < *rule.MinLength) {
    return false;
  }
  if (rule.TagContent || rule.Wildcard) {
    const std::string& content = element.Content();
    if (content.empty()) return false;
    if (rule.TagContent && content.find(*rule.TagContent) == std::string::npos) return false;
    if (rule.Wildcard && !rule.Wildcard->IsMatch(content)) return false;
  }
  return ParentHolds(element, rule);
}

IHtmlElementPtr FindAncestor(const IHtmlElement& element, const THtmlRuleAttributes& rule) {
  IHtmlElementPtr ancestor = element.GetParent();
  // Level 0 is the parent, so a search level of 2 tries the parent, then the grandparent, and the
  // nearest match wins. Without a search level the result is null. The caller must have checked
  // that ParentElements is set.
  for (std::int32_t level = 0; ancestor && level < rule.ParentSearchLevel.value_or(0); ++level) {
    for (const std::string& name : *rule.ParentElements) {
      if (EqualsIgnoreAsciiCase(ancestor->GetName(), name)) return ancestor;
    }
    ancestor = ancestor->GetParent();
  }
  return nullptr;
}

}  // namespace

TCosmeticFilter::TCosmeticFilter(const TCosmeticRuleList& htmlRules) {
  for (const ICosmeticRulePtr& rule : htmlRules) {
    if (!rule || rule->IsAllowlist()) continue;
    try {
      rules_.push_back(ParseHtmlRule(rule->GetContent()));
    } catch (const std::exception& error) {
      const std::string text = rule->GetText();
      if (FirstWarning(text)) {
        THttpMessageLog::Warning("TCosmeticFilter.Create skipped an HTML rule " +
                                 THttpMessageLog::Describe(error) + " rule=" + text);
      }
    }
  }
  // A second loop is needed because the index stores addresses of elements of rules_: a later
  // push_back could move them and leave the pointers dangling. rules_ must not change after this.
  for (const THtmlRuleAttributes& rule : rules_) {
    all_.push_back(&rule);
    untagged_ = untagged_ || !rule.TagName;
    removesAncestors_ = removesAncestors_ || rule.ParentElements.has_value();
    // Parent attributes without a parent name: every element's attributes may be read.
    everyName_ = everyName_ || !rule.TagName || rule.ParentElements.has_value() ||
                 (!rule.ParentTagName && !rule.ParentSelectors.empty());
    if (rule.ParentTagName) parentNames_.Add(*rule.ParentTagName);
    if (!rule.TagName) continue;
    auto named = std::find_if(byName_.begin(), byName_.end(),
                              [&rule](const auto& entry) { return entry.first == *rule.TagName; });
    if (named == byName_.end()) named = byName_.insert(byName_.end(), {*rule.TagName, {}});
    named->second.push_back(&rule);
  }
}

const TCosmeticFilter::TRuleRefs& TCosmeticFilter::RulesFor(std::string_view name) const {
  static const TRuleRefs none;
  // One untagged rule makes this return the full list, which keeps list order, so callers must
  // still compare the tag name, as ShapeHolds does.
  if (untagged_) return all_;
  for (const auto& [tagName, rules] : byName_) {
    if (tagName == name) return rules;
  }
  return none;
}

IHtmlElementPtr TCosmeticFilter::FindMatch(const IHtmlElementPtr& element) const {
  if (!element) return nullptr;
  for (const THtmlRuleAttributes* rule : RulesFor(element->GetName())) {
    if (!Matches(*element, *rule)) continue;
    if (!rule->ParentElements) return element;
    // A matching rule whose ancestor is not found removes nothing, and the search goes on with the
    // next rule.
    if (IHtmlElementPtr ancestor = FindAncestor(*element, *rule)) return ancestor;
  }
  return nullptr;
}

void TCosmeticFilter::AddNames(THtmlNameSet& names) const {
  if (everyName_) {
    names.AddEvery();
    return;
  }
  for (const THtmlRuleAttributes& rule : rules_) {
    // TagName can be read unchecked here: a rule without one sets everyName_, and that case has
    // returned above.
    names.Add(*rule.TagName);
    if (rule.ParentTagName) names.Add(*rule.ParentTagName);
  }
}

bool TCosmeticFilter::MayMatchTag(const TTagScan& scan) const {
  // A tag that some rule names as a parent needs its element whatever its own attributes are,
  // because ParentHolds reads it later for its children.
  if (everyName_ || parentNames_.Contains(scan.Name)) return true;
  for (const THtmlRuleAttributes* rule : RulesFor(scan.Name)) {
    if (SelectorsHold(scan, rule->Selectors)) return true;
  }
  return false;
}

bool TCosmeticFilter::MayMatch(const IHtmlElement& element) const {
  // A rule that may remove an ancestor holds every open element.
  if (removesAncestors_) return true;
  for (const THtmlRuleAttributes* rule : RulesFor(element.GetName())) {
    if (ShapeHolds(element, *rule) && ParentHolds(element, *rule)) return true;
  }
  return false;
}

}  // namespace veq
