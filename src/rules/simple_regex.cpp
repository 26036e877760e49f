/*
 * Translates filter masks into regular expression text, picks the literal text a mask can be
 * looked up by, and escapes, unescapes and parses the text around them. In patternToRegex a
 * "/.../" literal is unwrapped and returned early, while a mask is escaped, then has its wildcards
 * expanded and last its anchors replaced. The same slash test tells literals from masks when a
 * shortcut is extracted. The functions keep no state between calls.
 */
#include "rules/simple_regex.h"

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "rules/regex_shortcut.h"

namespace veq {
namespace {

constexpr std::string_view kListSpecials = "[],\\";
constexpr std::string_view kRegexSpecials = ".*+?^${}()|[]\\";
// Leaves out "*", "^" and "|", which patternToRegex must still find bare after escaping with this
// class.
constexpr std::string_view kAllSpecials = ".+?${}()[]/\\";

std::string_view Specials(TRegexEscapeMode mode) {
  switch (mode) {
    case TRegexEscapeMode::List:
      return kListSpecials;
    case TRegexEscapeMode::Regex:
      return kRegexSpecials;
    case TRegexEscapeMode::All:
      break;
  }
  return kAllSpecials;
}

// Every "|" but the leading anchor ("|" or "||") and the last character matches itself.
std::string EscapeInnerBars(std::string_view text) {
  const std::size_t head = text.starts_with(TSimpleRegex::kMaskStartUrl) ? 2 : 1;
  if (text.size() <= head) return std::string(text);
  std::string out(text.substr(0, head));
  // Stops one short so that a closing bar stays bare for the end anchor: "||a|b|" becomes
  // "||a\|b|".
  for (std::size_t i = head; i + 1 < text.size(); ++i) {
    if (text[i] == '|') out.push_back('\\');
    out.push_back(text[i]);
  }
  out.push_back(text.back());
  return out;
}

}  // namespace

std::string TSimpleRegex::patternToRegex(std::string_view pattern) {
  if (pattern.empty() || pattern == kMaskStartUrl || pattern == kMaskPipe ||
      pattern == kMaskAnySymbol) {
    return std::string(kRegexAnySymbol);
  }
  if (isRegexPattern(pattern)) {
    // A lone "/" is handled apart because size() - 2 would wrap around.
    return pattern.size() < 2 ? std::string() : std::string(pattern.substr(1, pattern.size() - 2));
  }
  // Escaping comes before the expansion, or the dots and brackets that the expansion adds would be
  // escaped too.
  const std::string barred = EscapeInnerBars(escapeRegexSpecials(pattern, TRegexEscapeMode::All));
  std::string text;
  text.reserve(barred.size() + 16);
  for (const char c : barred) {
    if (c == kMaskAnySymbol[0]) {
      text += kRegexAnySymbol;
    } else if (c == kMaskSeparator[0]) {
      text += kRegexSeparator;
    } else {
      text.push_back(c);
    }
  }
  // Anchors wait until the wildcards are expanded, since the "^" they bring in would be read as a
  // separator. "||" is tested first because it also starts with "|".
  if (text.starts_with(kMaskStartUrl)) {
    text.replace(0, kMaskStartUrl.size(), kRegexStartUrl);
  } else if (text.starts_with(kMaskPipe)) {
    text.replace(0, kMaskPipe.size(), kRegexStartString);
  }
  if (text.ends_with(kMaskPipe)) text.replace(text.size() - 1, 1, kRegexEndString);
  return text;
}

std::string TSimpleRegex::extractShortcut(std::string_view pattern) {
  if (isRegexPattern(pattern)) return ExtractRegexShortcut(pattern);
  std::string_view longest;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = pattern.find_first_of("*^|", start);
    // Without a further delimiter the count is far too large, and substr cuts it to the rest of
    // the pattern. "||cdn^banner*x" gives two empty pieces, "cdn", "banner" and "x", so "banner"
    // wins.
    const std::string_view piece = pattern.substr(start, end - start);
    if (piece.size() > longest.size()) longest = piece;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return InvariantLowerCase(longest);
}

bool TSimpleRegex::isRegexPattern(std::string_view text) noexcept {
  return text.starts_with(kMaskRegexRule) && text.ends_with(kMaskRegexRule);
}

std::string TSimpleRegex::escapeRegexSpecials(std::string_view text, TRegexEscapeMode mode) {
  const std::string_view specials = Specials(mode);
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (specials.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string TSimpleRegex::unescapeRegexSpecials(std::string_view text, TRegexEscapeMode mode) {
  if (mode == TRegexEscapeMode::All) return {};
  const std::string_view specials = Specials(mode);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Stepping over the backslash copies the next character without reading it as an escape
    // itself, so in List mode "\\," becomes "\,". A backslash at the very end is kept.
    if (text[i] == '\\' && i + 1 < text.size() &&
        specials.find(text[i + 1]) != std::string_view::npos) {
      ++i;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string TSimpleRegex::unescapeSpecials(std::string_view text) {
  static constexpr std::string_view kEscapes = "nrtbfv";
  // Matched to kEscapes by index, so both must keep the same order and length.
  static constexpr std::string_view kControls = "\n\r\t\b\f\v";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t escape =
        text[i] == '\\' && i + 1 < text.size() ? kEscapes.find(text[i + 1]) : std::string::npos;
    // Other escapes such as "\d" and a final backslash land here and stay as written.
    if (escape == std::string_view::npos) {
      out.push_back(text[i]);
    } else {
      out.push_back(kControls[escape]);
      ++i;
    }
  }
  return out;
}

TThreadRegex TSimpleRegex::parseRegexLiteral(std::string_view text) {
  const TStringUtils::StringArray pieces =
      TStringUtils::splitByDelimiterWithEscapeCharacter(text, '/', '\\', true, true);
  TRegexOption options = TRegexOption::None;
  // The second piece holds the flags; letters other than "i" are ignored.
  if (pieces.size() >= 2 && pieces[1].find('i') != std::string::npos) {
    options = TRegexOption::IgnoreCase;
  }
  TThreadRegex regex;
  regex.Create(pieces.empty() ? std::string_view() : std::string_view(pieces[0]), options);
  return regex;
}

}  // namespace veq
