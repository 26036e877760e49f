/*
 * Turns the content pattern of a rule into the regular expression its class matches with: a
 * wildcard is translated piece by piece and anchored at both ends, a regex is taken as written
 * with its flag letters mapped to options.
 */
#include "http/html/html_wildcard.h"

#include "rules/simple_regex.h"

namespace veq {

TWildcard::TWildcard(std::string_view pattern) {
  std::string expression = "^";
  std::size_t start = 0;
  for (;;) {
    // The text before each mask is escaped: "ab*c?" becomes "^ab[\s\S]*c.$".
    const std::size_t mask = pattern.find_first_of("*?", start);
    expression += TSimpleRegex::escapeRegexSpecials(pattern.substr(start, mask - start),
                                                    TRegexEscapeMode::Regex);
    if (mask == std::string_view::npos) break;
    expression += pattern[mask] == '*' ? "[\\s\\S]*" : ".";
    start = mask + 1;
  }
  expression += "$";
  regex_.Create(expression, TRegexOption::SingleLine);
}

TContentRegex::TContentRegex(std::string_view pattern, std::string_view flags) {
  TRegexOption options = TRegexOption::None;
  for (const char flag : flags) {
    if (flag == 'i') options = options | TRegexOption::IgnoreCase;
    if (flag == 'm') options = options | TRegexOption::MultiLine;
    if (flag == 's') options = options | TRegexOption::SingleLine;
  }
  regex_.Create(pattern, options);
}

}  // namespace veq
