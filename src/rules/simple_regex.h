#pragma once
// The filter-list mask syntax and its regular expressions: "*" any characters, "^" a separator
// or the end, "|" a start or end anchor, "||" the start of a host name, "/.../" a regular
// expression. Turns masks into expressions, finds a pattern's shortcut (the literal text every
// matching URL holds, the key of the lookup tables) and escapes text for expressions.

#include <string>
#include <string_view>

#include "foundation/text/thread_regex.h"

namespace veq {

// The character classes that escapeRegexSpecials and unescapeRegexSpecials work on:
// List "[", "]", ",", "\"; Regex . * + ? ^ $ { } ( ) | [ ] \; All . + ? $ { } ( ) [ ] / \.
enum class TRegexEscapeMode { List = 0, Regex = 1, All = 2 };

class TSimpleRegex {
 public:
  static constexpr std::string_view kMaskStartUrl = "||";
  static constexpr std::string_view kRegexStartUrl = "^(http|https|ws|wss)://([a-z0-9-_.]+\\.)?";
  static constexpr std::string_view kMaskPipe = "|";
  static constexpr std::string_view kRegexEndString = "$";
  static constexpr std::string_view kRegexStartString = "^";
  static constexpr std::string_view kMaskSeparator = "^";
  static constexpr std::string_view kRegexSeparator = "([^ a-zA-Z0-9.%_-]|$)";
  static constexpr std::string_view kMaskAnySymbol = "*";
  static constexpr std::string_view kRegexAnySymbol = ".*";
  static constexpr std::string_view kMaskRegexRule = "/";

  // The expression of a mask; "||", "|", "*" and "" give ".*", and "/re/" gives "re" as it is.
  static std::string patternToRegex(std::string_view pattern);
  // Lower-cased. A mask's longest piece between "*", "^" and "|" (the first of equal length); a
  // regular expression's certain literal text (ExtractRegexShortcut).
  static std::string extractShortcut(std::string_view pattern);
  // Begins and ends with "/" (a lone "/" counts).
  static bool isRegexPattern(std::string_view text) noexcept;
  // Puts "\" before every character of the mode's class.
  static std::string escapeRegexSpecials(std::string_view text, TRegexEscapeMode mode);
  // Drops the "\" before every character of the mode's class; All gives an empty text.
  static std::string unescapeRegexSpecials(std::string_view text, TRegexEscapeMode mode);
  // "\n", "\r", "\t", "\b", "\f" and "\v" to their control characters.
  static std::string unescapeSpecials(std::string_view text);
  // "/expression/flags" ("\/" inside stands for "/"; flag "i" ignores case). Never raises: an
  // expression that does not compile gives an invalid TThreadRegex.
  static TThreadRegex parseRegexLiteral(std::string_view text);
};

}  // namespace veq
