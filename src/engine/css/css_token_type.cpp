/*
 * Turns token types into the names and sentences that error messages are made of.
 */
#include "engine/css/css_token_type.h"

#include <array>

namespace veq {
namespace {

// Indexed by the numeric value of TTokenType, so the order has to follow the enum: entry 19 is "["
// because ttOpenSquareBracket is 19. A new type needs its name at the matching place.
constexpr std::array<std::string_view, 26> kTokenTypeNames = {
    "eof", "ident",   "function", "at-keyword", "hash",       "string",    "bad-string",
    "url", "bad-url", "delim",    "number",     "percentage", "dimension", "whitespace",
    "CDO", "CDC",     "colon",    "semicolon",  "comma",      "[",         "]",
    "(",   ")",       "{",        "}",          "comment"};

}  // namespace

std::string_view TokenTypeName(TTokenType type) noexcept {
  const auto index = static_cast<std::size_t>(type);
  return index < kTokenTypeNames.size() ? kTokenTypeNames[index] : "unknown";
}

std::string TokenTypeDisplayName(TTokenType type) {
  std::string name = "<";
  name += TokenTypeName(type);
  name += "-token>";
  return name;
}

std::string ExpectedButGotMessage(std::string_view expected, std::string_view got) {
  std::string message = "Expected '";
  message += expected;
  message += "', but got '";
  message += got;
  message += "'";
  return message;
}

}  // namespace veq
