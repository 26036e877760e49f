/*
 * Splits the value at "|" into permitted and restricted hosts, lower-cased and in canonical form,
 * and stops with an exception at the first empty entry. The loop ends after the piece with no bar
 * behind it, so a trailing "|" yields one more, empty, entry and is refused.
 */
#include "rules/modifiers/to_modifier.h"

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "rules/url/url_utils.h"

namespace veq {

TToModifier ParseToModifier(std::string_view value) {
  if (value.empty()) throw VeqRulesException("$to modifier value cannot be empty");
  TToModifier modifier;
  // The views below point into this string, so it has to outlive the loop.
  const std::string lower = InvariantLowerCase(value);
  const std::string_view text = lower;
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    const std::string_view entry = TStringUtils::Trim(text.substr(start, bar - start));
    if (entry.empty() || entry == "~") {
      throw VeqRulesException("Empty domain specified in " + std::string(value));
    }
    // Compared as hosts arrive: "bücher.example" as "xn--bcher-kva.example".
    if (entry.starts_with('~')) {
      modifier.Restricted.push_back(TURLUtils::CanonicalHost(entry.substr(1)));
    } else {
      modifier.Permitted.push_back(TURLUtils::CanonicalHost(entry));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return modifier;
}

}  // namespace veq
