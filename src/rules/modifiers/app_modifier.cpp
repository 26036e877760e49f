/*
 * Splits the value at each "|" and sorts the names into a permitted and a restricted list, raising
 * on the first empty one.
 */
#include "rules/modifiers/app_modifier.h"

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

namespace veq {

TAppModifier::TAppModifier(std::string_view value) {
  if (value.empty()) throw VeqRulesException("$app modifier modifier cannot be empty");
  for (std::size_t start = 0;;) {
    const std::size_t bar = value.find('|', start);
    // For the last name `bar` is npos, and the huge count simply runs to the end of the text.
    std::string name = InvariantLowerCase(TStringUtils::Trim(value.substr(start, bar - start)));
    const bool restricted = name.starts_with('~');
    // Trimmed again, since spaces may follow the "~".
    if (restricted) name = TStringUtils::Trim(std::string_view(name).substr(1));
    if (name.empty()) {
      throw VeqRulesException("Empty app specified in \"" + std::string(value) + "\"");
    }
    (restricted ? restricted_ : permitted_).push_back(std::move(name));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

}  // namespace veq
