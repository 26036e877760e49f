/*
 * Parses a $cookie value, a cookie name or a regular expression between slashes followed by
 * options after ";", and tests cookie names against it. The constructor does all the parsing and
 * raises on bad input, so matching only reads the finished fields.
 */
#include "rules/modifiers/cookie_modifier.h"

#include <charconv>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "rules/modifiers/header_policy_modifiers.h"

namespace veq {
namespace {

bool ParseInt32(std::string_view text, std::int32_t& value) {
  // std::from_chars does not accept a leading plus sign, so one is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number in range: "12x" stops early and fails.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

TCookieModifier::TCookieModifier(std::string_view value) : value_(value) {
  // The name and options end up in Set-Cookie and Cookie headers.
  CheckHeaderValue(value);
  // The split ignores slashes, so "/a;b/" yields the name "/a", which opens without closing and
  // raises.
  const std::size_t firstSemicolon = value.find(';');
  const std::string_view name = TStringUtils::Trim(value.substr(0, firstSemicolon));
  const bool opens = name.starts_with('/');
  const bool closes = name.ends_with('/');
  if (opens != closes) throw VeqRulesException("Invalid $cookie regular expression");
  if (opens) {
    isRegex_ = true;
    // A lone "/" opens and closes at once and holds an empty expression.
    const std::string_view expression =
        name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string_view();
    // An empty expression leaves regex_ uninitialized, which MatchesCookie takes as matching each
    // non-empty name.
    if (!expression.empty()) regex_.Create(expression);
  } else {
    cookieName_ = name;
  }

  std::size_t start = firstSemicolon;
  while (start != std::string_view::npos) {
    const std::size_t next = value.find(';', start + 1);
    // "sid;maxAge=60;sameSite=Lax" passes "maxAge=60" and then "sameSite=Lax". A trailing ";"
    // passes an empty option, which raises.
    ParseOption(value.substr(start + 1, next == std::string_view::npos ? next : next - start - 1));
    start = next;
  }
}

void TCookieModifier::ParseOption(std::string_view option) {
  const std::size_t eq = option.find('=');
  // Refuses an option without "=", without a name, or ending in "=".
  if (eq == std::string_view::npos || eq == 0 || option.rfind('=') == option.size() - 1) {
    throw VeqRulesException("Invalid $cookie option: " + std::string(option));
  }
  const std::string_view name = TStringUtils::Trim(option.substr(0, eq));
  const std::string_view optionValue = TStringUtils::Trim(option.substr(eq + 1));
  if (name == "maxAge") {
    if (!ParseInt32(optionValue, maxAge_)) {
      throw VeqRulesException("Invalid $cookie maxAge: " + std::string(optionValue));
    }
    hasMaxAge_ = true;
  } else if (name == "sameSite") {
    sameSite_ = optionValue;
  } else {
    throw VeqRulesException("Unknown $cookie option: " + std::string(name));
  }
}

bool TCookieModifier::MatchesCookie(std::string_view name) const {
  // Comes first, so an empty name fails even where the modifier accepts all names.
  if (name.empty()) return false;
  if (!isRegex_) return cookieName_.empty() || name == cookieName_;
  if (!regex_.Initialized()) return true;  // «//»: an empty expression
  return regex_.IsMatch(name);
}

}  // namespace veq
