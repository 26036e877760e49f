#pragma once
// The token types of the CSS tokenizer, with the names that messages print them by. The numeric
// values are stable: they appear in balance maps and messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace veq {

enum class TTokenType : std::uint8_t {
  ttEof = 0,
  ttIdent = 1,
  ttFunction = 2,
  ttAtKeyword = 3,
  ttHash = 4,
  ttString = 5,
  ttBadString = 6,
  ttUrl = 7,
  ttBadUrl = 8,
  ttDelim = 9,
  ttNumber = 10,
  ttPercentage = 11,
  ttDimension = 12,
  ttWhitespace = 13,
  ttCdo = 14,
  ttCdc = 15,
  ttColon = 16,
  ttSemicolon = 17,
  ttComma = 18,
  ttOpenSquareBracket = 19,
  ttCloseSquareBracket = 20,
  ttOpenParenthesis = 21,
  ttCloseParenthesis = 22,
  ttOpenCurlyBracket = 23,
  ttCloseCurlyBracket = 24,
  ttComment = 25,
};

// "ident", "bad-url", "(" and so on; "unknown" for a value above ttComment.
std::string_view TokenTypeName(TTokenType type) noexcept;
// The form messages use: "<" + name + "-token>", e.g. "<ident-token>" or "<)-token>".
std::string TokenTypeDisplayName(TTokenType type);
// "Expected '<expected>', but got '<got>'", the message of every pairing and expectation error.
std::string ExpectedButGotMessage(std::string_view expected, std::string_view got);

}  // namespace veq
