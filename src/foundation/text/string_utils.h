#pragma once
// String helpers shared by the rule parsers, URL helpers and lookup tables: quoting and
// escaping, fast hashes, splitting with an escape character, regular-expression literals and
// scanners. Positions are zero-based byte offsets (the rule grammar is ASCII). The hashes,
// CharsEqual, startsAtIndexWith, the scanners and CharAt allocate nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class TThreadRegex;

enum class TQuoteType { None = 0, Single = 1, Double = 2, Backtick = 3 };

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the first `count` characters of both buffers are equal; the caller guarantees them.
bool CharsEqual(const char* a, const char* b, std::size_t count) noexcept;

class TStringUtils {
 public:
  using StringArray = std::vector<std::string>;

  // Quoting and escaping ("\" is the escape character).
  static std::string EscapeUnescapedOccurrences(std::string_view str, char ch);
  static std::string UnescapeSingleEscapedOccurrences(std::string_view str, char ch);
  static TQuoteType GetStringQuoteType(std::string_view str) noexcept;
  static std::string SetStringQuoteType(std::string_view str, TQuoteType quoteType);
  static std::string RemoveQuotesAndUnescape(std::string_view str);
  // Escapes for a JavaScript/JSON string literal: \ " / and, optionally, CR LF as "\n".
  static std::string FixHTML(std::string_view text, bool convertLinebreaks);

  // h = h * 33 xor c from 5381, wrapping in 32 bits; 0 for an empty string.
  static std::int32_t FastHash(std::string_view str) noexcept;
  // FastHash masked to 31 bits, never negative.
  static std::int32_t FastHash31(std::string_view str) noexcept;
  // Eight bytes at a time with a final mix of all 64 bits, for tables keyed by longer texts
  // (URLs) that take their positions from the low bits.
  static std::uint64_t WordHash(std::string_view str) noexcept;

  static StringArray splitByDelimiterWithEscapeCharacter(std::string_view str, char delimiter,
                                                         char escapeCharacter,
                                                         bool preserveEmptyTokens,
                                                         bool shouldUnescape);
  // "/pattern/flags" to a compiled expression (flag "i": ignore case; empty matches forbidden).
  // An empty literal leaves `result` untouched; an invalid pattern raises VeqRulesException.
  static void patternFromString(std::string_view str, TThreadRegex& result);
  // Split at every CR LF, LF or lone CR, empty pieces kept ("a\r\nb\n" gives "a", "b", "");
  // nothing for empty text.
  static StringArray SplitLines(std::string_view text);
  // The items with `separator` between each two.
  static std::string Join(const StringArray& items, std::string_view separator);
  static std::string replaceAll(std::string_view str, std::string_view find,
                                std::string_view replace);
  // The text before the first non-empty match of the pattern `rx`; empty when none.
  static std::string getBeforeRegExp(std::string_view str, std::string_view rx);
  // Drops every character but ASCII letters, digits, "_" and "." (list name -> file name).
  static std::string NormalizeString(std::string_view str);
  // `length` (>= 1) characters drawn uniformly from ASCII letters and digits.
  static std::string RandomString(int length);

  // The text without characters up to U+0020 (spaces and controls) at both ends.
  static std::string_view Trim(std::string_view str) noexcept;
  static bool Contains(std::string_view str, std::string_view value) noexcept;
  static bool ContainsChar(std::string_view str, char ch) noexcept;
  static bool HasSpaces(std::string_view str) noexcept;
  static int PosOfChar(std::string_view str, char ch) noexcept;    // one-based, 0 when absent
  static int IndexOfChar(std::string_view str, char ch) noexcept;  // -1 when absent
  static bool StartsWith(std::string_view str, std::string_view substr) noexcept;
  static bool EndsWith(std::string_view str, std::string_view substr) noexcept;
  static bool startsAtIndexWith(std::string_view str, int startIndex,
                                std::string_view substr) noexcept;
  static std::string Substring(std::string_view s, int startPoint, int endPoint);
  static std::string GetStringInBraces(std::string_view str);
  static std::string substringBefore(std::string_view str, std::string_view separator);
  static std::string substringAfter(std::string_view str, std::string_view separator);
  static bool StringArraysEquals(const StringArray& left, const StringArray& right);
  static bool StringArraysHaveIntersection(const StringArray& left, const StringArray& right);
  // True when `substr` occurs outside quotes (", ' and / nest; a backslash escapes a quote).
  static bool hasUnquotedSubstring(std::string_view str, std::string_view substr);

  // Scanners.
  static int indexOfAny(std::string_view str, std::string_view chars, int start) noexcept;
  static int indexOfAnyQuote(std::string_view str, int start) noexcept;
  static bool HasWhitespace(std::string_view str, int startIdx, int endIdx) noexcept;
  static int FindNextNonWhitespace(std::string_view str, int startIdx, int len) noexcept;
  static int FindPrevNonWhitespace(std::string_view str, int startIdx) noexcept;
  static int FindNextWhitespace(std::string_view str, int startIdx) noexcept;
  static int FindNextLineBreakIndex(std::string_view str, int startIdx, int& breakLen) noexcept;
  static int FindNextUnescapedIndex(std::string_view str, char ch, int startIndex) noexcept;
  static char CharAt(std::string_view str, int index) noexcept;
  static bool IsNumber(int codePoint) noexcept;
  static bool IsAlpha(int codePoint) noexcept;
  static bool IsAlphaNumeric(int codePoint) noexcept;
};

}  // namespace veq
