/*
 * Turns the text of a $method value into two lists of methods, permitted and excluded, of which
 * exactly one is filled on success. The value is upper-cased once, then cut at each "|" from left
 * to right, and each item goes through StrToHTTPMethod. The first item that breaks a rule raises,
 * so no partly filled result reaches the caller.
 */
#include "rules/modifiers/method_modifier.h"

#include <string>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "rules/url/request_type.h"

namespace veq {
namespace {

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

}  // namespace

TMethodModifier ParseMethodModifier(std::string_view value) {
  if (value.empty()) throw VeqRulesException("$method modifier value cannot be empty");
  TMethodModifier modifier;
  const std::string upper = AsciiUpperCase(value);
  // A view into upper, which therefore has to outlive the loop.
  std::string_view rest = upper;
  while (true) {
    const std::size_t bar = rest.find('|');
    std::string_view item = TStringUtils::Trim(rest.substr(0, bar));
    const bool negated = item.starts_with('~');
    if (negated) item.remove_prefix(1);
    // An empty item is the empty name, which stands for UNDEFINED.
    const THTTPMethod method = StrToHTTPMethod(item);
    if (method == THTTPMethod::UNDEFINED && !item.empty()) {
      throw VeqRulesException("Invalid $method modifier value: " + std::string(item));
    }
    (negated ? modifier.Restricted : modifier.Permitted).push_back(method);
    // Checked after each item, so "get|~head" raises at its second item.
    if (!modifier.Permitted.empty() && !modifier.Restricted.empty()) {
      throw VeqRulesException("Negated values cannot be mixed with non-negated values: " +
                              std::string(value));
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return modifier;
}

}  // namespace veq
