#pragma once
// The content of one HTML filtering rule («$$») parsed into the conditions an element must meet:
// `[parent >] [tag][#id][.class…][[name]][[name="value"]…][:contains(text|/regex/flags)]`, where
// the child's bracketed "tag-content", "wildcard", "max-length", "min-length", "parent-elements"
// and "parent-search-level" set options instead of attribute conditions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/html/html_wildcard.h"

namespace veq {

struct TSelector {
  enum : std::uint8_t {
    kPresent = 0,   // the attribute is there
    kContains = 1,  // its value contains Value (case-sensitive)
    kEquals = 2,    // its value is Value ("#id")
    kToken = 3,     // one of its blank-separated tokens is Value (".class")
  };
  std::string Name;
  std::string Value;
  std::uint8_t Kind = kPresent;
};

struct THtmlRuleAttributes {
  std::optional<std::string> TagName;  // unset for "*" or none
  std::vector<TSelector> Selectors;
  std::optional<std::int32_t> MinLength;
  std::optional<std::int32_t> MaxLength;
  std::optional<std::string> TagContent;
  IWildcardPtr Wildcard;
  std::optional<std::string> ParentTagName;
  std::vector<TSelector> ParentSelectors;
  std::optional<std::int32_t> ParentSearchLevel;
  std::optional<std::vector<std::string>> ParentElements;
};

// Raises VeqRulesException when "max-length", "min-length" or "parent-search-level" is not a
// decimal integer, and when a ":contains(/…" expression has no closing "/" (such a rule could
// never match).
THtmlRuleAttributes ParseHtmlRule(std::string_view content);

}  // namespace veq
