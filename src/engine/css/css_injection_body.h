#pragma once
// The body of a CSS-injection rule, «[@media queries {] selectors { declarations } [}]»: its
// parser and the printer that gives every rule of the same meaning the same content text.

#include <string>
#include <string_view>

namespace veq {

struct TCssInjectionRuleBody {
  bool HasMediaQueryList = false;
  std::string MediaQueryList;
  std::string SelectorList;
  std::string DeclarationList;
  bool Remove = false;  // the declarations hold «remove: true»
};

// Reads the body with the CSS token stream; what follows its last "}" is not examined. Raises
// VeqRulesException "Media query list is empty", "Selector list is empty", "Declaration list is
// empty", "Unexpected newline while parsing string token." (a string broken by a line end),
// "Invalid escape sequence." (a backslash before a line end) and the token stream's expectation
// messages.
TCssInjectionRuleBody ParseAdgCssInjectionBody(std::string_view content);

// «[@media queries { ]selectors { declarations }[ }]», with «remove: true;» standing for the
// declarations of a removing rule.
std::string PrintAdgCssInjectionBody(const TCssInjectionRuleBody& body);

}  // namespace veq
