#include "http/html/cosmetic_filter.h"

#include <mutex>
#include <string>
#include <unordered_set>

#include "foundation/text/text_case.h"
#include "http/messages/message_log.h"

namespace veq {
namespace {

// Each skipped rule is logged once per process, not once per page it would apply to.
bool FirstWarning(const std::string& ruleText) {
  static std::mutex lock;
  static std::unordered_set<std::string> warned;
  std::lock_guard guard(lock);
  return warned.insert(ruleText).second;
}

bool HasToken(std::string_view value, std::string_view token) {
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = value.find_first_of(" \t\n\r", start);
    if (value.substr(start, end - start) == token) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool SelectorHolds(const IHtmlElement& element, const TSelector& selector) {
  const IHtmlAttributePtr attribute = element.GetAttribute(selector.Name);
  if (!attribute) return false;
  switch (selector.Kind) {
    case TSelector::kContains:
      return attribute->Value().find(selector.Value) != std::string::npos;
    case TSelector::kEquals:
      return attribute->Value() == selector.Value;
    case TSelector::kToken:
      return HasToken(attribute->Value(), selector.Value);
    default:
      return true;
  }
}

bool SelectorsHold(const IHtmlElement& element, const std::vector<TSelector>& selectors) {
  if (selectors.empty()) return true;
  if (!element.HasAttributes()) return false;
  for (const TSelector& selector : selectors) {
    if (!SelectorHolds(element, selector)) return false;
  }
  return true;
}

bool ParentHolds(const IHtmlElement& element, const THtmlRuleAttributes& rule) {
  if (!rule.ParentTagName && rule.ParentSelectors.empty()) return true;
  const IHtmlElementPtr parent = element.GetParent();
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
}

IHtmlElementPtr TCosmeticFilter::FindMatch(const IHtmlElementPtr& element) const {
  if (!element) return nullptr;
  for (const THtmlRuleAttributes& rule : rules_) {
    if (!Matches(*element, rule)) continue;
    if (!rule.ParentElements) return element;
    if (IHtmlElementPtr ancestor = FindAncestor(*element, rule)) return ancestor;
  }
  return nullptr;
}

bool TCosmeticFilter::MayMatch(const IHtmlElement& element) const {
  for (const THtmlRuleAttributes& rule : rules_) {
    if (rule.ParentElements) return true;
    if (ShapeHolds(element, rule) && ParentHolds(element, rule)) return true;
  }
  return false;
}

}  // namespace veq
