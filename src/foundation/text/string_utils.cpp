/*
 * Stateless helpers for searching, quoting, splitting and hashing text, apart from RandomString,
 * which keeps a generator per thread. They work on bytes, so positions and lengths count bytes,
 * not characters. Positions are int, and many of the scanning functions clamp a start below zero
 * to 0. The quote functions build on GetStringQuoteType, which decides whether a string counts as
 * quoted, and on the escape and unescape pair. patternFromString uses the escape-aware splitter to
 * take a regular expression and its flags apart.
 */
#include "foundation/text/string_utils.h"

#include <cstring>
#include <random>

#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

// "/" is in the set so that a /regex/ literal counts as quoted; the backtick is not, although
// GetStringQuoteType knows it.
constexpr std::string_view kQuoteSet = "\"'/";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char QuoteChar(TQuoteType type) {
  switch (type) {
    case TQuoteType::Single:
      return '\'';
    case TQuoteType::Double:
      return '"';
    case TQuoteType::Backtick:
      return '`';
    case TQuoteType::None:
      break;
  }
  return '\0';
}

// Needs at least two characters, or size() - 2 would wrap. A quote type other than None from
// GetStringQuoteType guarantees that.
std::string_view Inner(std::string_view quoted) { return quoted.substr(1, quoted.size() - 2); }

// An int length can be compared with int positions, negative ones included, without a conversion
// to unsigned.
int Length(std::string_view s) { return static_cast<int>(s.size()); }

}  // namespace

bool CharsEqual(const char* a, const char* b, std::size_t count) noexcept {
  // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
  return count == 0 || std::memcmp(a, b, count) == 0;
}

std::string TStringUtils::EscapeUnescapedOccurrences(std::string_view str, char ch) {
  std::string out;
  out.reserve(str.size() + 4);
  for (size_t i = 0; i < str.size(); ++i) {
    // The look back goes to the input, not to `out`, so a backslash added here does not count as
    // one. With a double quote as `ch`, a"b\"c becomes a\"b\"c.
    if (str[i] == ch && (i == 0 || str[i - 1] != '\\')) out.push_back('\\');
    out.push_back(str[i]);
  }
  return out;
}

std::string TStringUtils::UnescapeSingleEscapedOccurrences(std::string_view str, char ch) {
  std::string out;
  out.reserve(str.size());
  for (size_t i = 0; i < str.size(); ++i) {
    // A backslash goes only if `ch` follows it and no other backslash precedes it, so in \\" both
    // backslashes stay.
    const bool dropped =
        str[i] == '\\' && i + 1 < str.size() && str[i + 1] == ch && (i == 0 || str[i - 1] != '\\');
    if (!dropped) out.push_back(str[i]);
  }
  return out;
}

TQuoteType TStringUtils::GetStringQuoteType(std::string_view str) noexcept {
  // The length test keeps a lone quote from serving as both the opening and the closing one.
  if (str.size() < 2 || str.front() != str.back()) return TQuoteType::None;
  switch (str.front()) {
    case '\'':
      return TQuoteType::Single;
    case '"':
      return TQuoteType::Double;
    case '`':
      return TQuoteType::Backtick;
    default:
      return TQuoteType::None;
  }
}

std::string TStringUtils::SetStringQuoteType(std::string_view str, TQuoteType quoteType) {
  const TQuoteType current = GetStringQuoteType(str);
  if (current == quoteType) return std::string(str);
  if (quoteType == TQuoteType::None) {
    // Taking the quotes off leaves the text escaped: bare occurrences of the old quote gain a
    // backslash. RemoveQuotesAndUnescape is the one that removes the backslashes.
    return EscapeUnescapedOccurrences(Inner(str), QuoteChar(current));
  }
  const char target = QuoteChar(quoteType);
  std::string body;
  if (current == TQuoteType::None) {
    body = EscapeUnescapedOccurrences(str, target);
  } else {
    // Escapes for the old quote are undone before those for the new one are added. Turning 'it\'s
    // "x"' to double quotes goes through it's "x" and ends as "it's \"x\"".
    body = EscapeUnescapedOccurrences(
        UnescapeSingleEscapedOccurrences(Inner(str), QuoteChar(current)), target);
  }
  return target + body + target;
}

std::string TStringUtils::RemoveQuotesAndUnescape(std::string_view str) {
  const TQuoteType type = GetStringQuoteType(str);
  if (type == TQuoteType::None) return std::string(str);
  return UnescapeSingleEscapedOccurrences(Inner(str), QuoteChar(type));
}

std::string TStringUtils::FixHTML(std::string_view text, bool convertLinebreaks) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '/') {
      out += "\\/";
    } else if (convertLinebreaks && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Only a CR LF pair becomes a written \n; a lone CR or LF falls through to the last branch
      // and is copied.
      out += "\\n";
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::int32_t TStringUtils::FastHash(std::string_view str) noexcept {
  // Empty text hashes to 0 rather than to the starting value 5381.
  if (str.empty()) return 0;
  std::uint32_t h = 5381;
  // The cast keeps bytes from 0x80 from being sign-extended into the upper bits. For "a", 5381 *
  // 33 = 177573, and XOR with 97 gives 177604.
  for (const char c : str) h = (h * 33) ^ static_cast<unsigned char>(c);
  return static_cast<std::int32_t>(h);
}

std::int32_t TStringUtils::FastHash31(std::string_view str) noexcept {
  // Clearing the sign bit makes the result non-negative, at the price of merging hashes that
  // differ only in that bit.
  return FastHash(str) & 0x7FFFFFFF;
}

std::uint64_t TStringUtils::WordHash(std::string_view str) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15;
  const auto mixIn = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * kMul;
    return h ^ (h >> 29);
  };
  const char* const data = str.data();
  const std::size_t size = str.size();
  // Starting from the size separates short strings that pack into the same word, such as "a" and
  // "a" followed by a zero byte.
  std::uint64_t h = size * kMul;
  std::uint64_t word = 0;
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(data[i])} << (8 * i);
    }
    h = mixIn(h, word);
  } else {
    std::size_t i = 0;
    // The strict comparison leaves at least one byte for the final load. At size 16 the loop takes
    // bytes 0-7 and the final load 8-15; at size 20 it takes 0-15 and the final load 12-19.
    for (; i + 8 < size; i += 8) {
      // memcpy permits unaligned data. The word has the machine's byte order, so hashes of eight
      // bytes or more differ between little-endian and big-endian machines.
      std::memcpy(&word, data + i, 8);
      h = mixIn(h, word);
    }
    // The last eight bytes, overlapping the previous word when the size is no multiple of 8.
    std::memcpy(&word, data + size - 8, 8);
    h = mixIn(h, word);
  }
  // Multiplication carries differences only towards the high bits; the shifts bring them back
  // down, so the low bits depend on the whole input too.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCD;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53;
  return h ^ (h >> 33);
}

TStringUtils::StringArray TStringUtils::splitByDelimiterWithEscapeCharacter(
    std::string_view str, char delimiter, char escapeCharacter, bool preserveEmptyTokens,
    bool shouldUnescape) {
  StringArray result;
  // Just one leading delimiter is dropped: "/a/b" gives "a" and "b", but "//a" gives an empty
  // token and "a".
  if (!str.empty() && str.front() == delimiter) str.remove_prefix(1);
  if (str.empty()) return result;

  // Without an escape character no delimiter can be escaped, so plain cutting gives the same
  // tokens as the loop below.
  if (str.find(escapeCharacter) == std::string_view::npos) {
    size_t start = 0;
    while (true) {
      const size_t end = str.find(delimiter, start);
      result.emplace_back(str.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  } else {
    std::string token;
    for (size_t i = 0; i < str.size(); ++i) {
      const char c = str[i];
      if (c == delimiter) {
        if (i > 0 && str[i - 1] == escapeCharacter) {
          // The escape character was already added to the token on the previous step, so it is
          // taken off again here. With "/" and "\", a\/b/c gives "a/b" and "c".
          if (shouldUnescape && !token.empty()) token.pop_back();
          token.push_back(c);
        } else {
          result.push_back(std::move(token));
          token.clear();
        }
      } else {
        token.push_back(c);
      }
      // The last token has no delimiter after it. If the text ends in an unescaped delimiter, this
      // adds an empty token, as the branch above does.
      if (i + 1 == str.size()) {
        result.push_back(std::move(token));
        token.clear();
      }
    }
  }

  if (!preserveEmptyTokens) std::erase(result, std::string());
  return result;
}

void TStringUtils::patternFromString(std::string_view str, TThreadRegex& result) {
  // Empty text leaves `result` as the caller passed it.
  if (str.empty()) return;
  // Empty tokens are kept so that the flags stay at index 1; otherwise the "i" of "//i" would
  // become the pattern. For /ab\/c/i the parts are "ab/c" and "i".
  const StringArray parts = splitByDelimiterWithEscapeCharacter(str, '/', '\\', true, true);
  const std::string pattern = parts.empty() ? std::string() : parts[0];
  TRegexOption options = TRegexOption::NotEmpty;
  if (parts.size() >= 2 && parts[1].find('i') != std::string::npos) {
    options = options | TRegexOption::IgnoreCase;
  }
  result = TThreadRegex::Compile(pattern, options);
}

TStringUtils::StringArray TStringUtils::SplitLines(std::string_view text) {
  StringArray lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find_first_of("\r\n", start)) != std::string_view::npos;) {
    lines.emplace_back(text.substr(start, end - start));
    // CR LF is skipped as one break, so it does not produce an empty line in between.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  // Text that ends in a line break therefore gets a final empty line: "a\n" gives "a" and "".
  lines.emplace_back(text.substr(start));
  return lines;
}

std::string TStringUtils::Join(const StringArray& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

std::string TStringUtils::replaceAll(std::string_view str, std::string_view find,
                                     std::string_view replace) {
  if (str.empty()) return {};
  // An empty `find` would match at `start` again and again without moving on, and the loop below
  // would not end.
  if (find.empty()) return std::string(str);
  std::string out;
  out.reserve(str.size());
  size_t start = 0;
  for (size_t pos; (pos = str.find(find, start)) != std::string_view::npos;
       start = pos + find.size()) {
    // The search goes on in the original text behind the match, so inserted text is not searched
    // again. Replacing "aa" by "b" in "aaa" gives "ba".
    out.append(str.substr(start, pos - start));
    out.append(replace);
  }
  out.append(str.substr(start));
  return out;
}

std::string TStringUtils::getBeforeRegExp(std::string_view str, std::string_view rx) {
  TThreadRegex regex;
  regex.Create(rx, TRegexOption::NotEmpty);
  const TRegexMatch match = regex.Match(str);
  // An empty result can mean no match or a match at the very start; the caller cannot tell them
  // apart.
  if (!match.Success) return {};
  return std::string(str.substr(0, match.Index));
}

std::string TStringUtils::NormalizeString(std::string_view str) {
  TThreadRegex regex;
  regex.Create("[^a-zA-Z0-9_.]+");
  return regex.Replace(str, "");
}

std::string TStringUtils::RandomString(int length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread needs no lock and is seeded only once, on the thread's first call.
  thread_local std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive, hence the - 1.
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < length; ++i) out.push_back(kAlphabet[pick(generator)]);
  return out;
}

// Strips control characters as well as spaces; the unsigned comparison keeps UTF-8 bytes from 0x80
// from counting as such. The result is a view into the caller's text and must not outlive it.
std::string_view TStringUtils::Trim(std::string_view str) noexcept {
  while (!str.empty() && static_cast<unsigned char>(str.front()) <= ' ') str.remove_prefix(1);
  while (!str.empty() && static_cast<unsigned char>(str.back()) <= ' ') str.remove_suffix(1);
  return str;
}

bool TStringUtils::Contains(std::string_view str, std::string_view value) noexcept {
  // An empty `value` counts as not contained, whereas StartsWith and EndsWith accept an empty
  // `substr`.
  return !str.empty() && !value.empty() && str.find(value) != std::string_view::npos;
}

bool TStringUtils::ContainsChar(std::string_view str, char ch) noexcept {
  return str.find(ch) != std::string_view::npos;
}

bool TStringUtils::HasSpaces(std::string_view str) noexcept { return ContainsChar(str, ' '); }

int TStringUtils::PosOfChar(std::string_view str, char ch) noexcept {
  // Positions count from 1 here, so the -1 for an absent character becomes 0.
  return IndexOfChar(str, ch) + 1;
}

int TStringUtils::IndexOfChar(std::string_view str, char ch) noexcept {
  const size_t pos = str.find(ch);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool TStringUtils::StartsWith(std::string_view str, std::string_view substr) noexcept {
  return str.size() >= substr.size() && CharsEqual(str.data(), substr.data(), substr.size());
}

bool TStringUtils::EndsWith(std::string_view str, std::string_view substr) noexcept {
  return str.ends_with(substr);
}

bool TStringUtils::startsAtIndexWith(std::string_view str, int startIndex,
                                     std::string_view substr) noexcept {
  if (substr.empty()) return true;
  if (startIndex < 0 || startIndex > Length(str)) return false;
  // The check above keeps startIndex within the length, so this unsigned subtraction cannot wrap.
  if (str.size() - static_cast<size_t>(startIndex) < substr.size()) return false;
  return CharsEqual(str.data() + startIndex, substr.data(), substr.size());
}

std::string TStringUtils::Substring(std::string_view s, int startPoint, int endPoint) {
  // The range is clamped to the text and excludes `endPoint`: "hello" with -2 and 3 gives "hel".
  const int start = std::max(startPoint, 0);
  const int end = std::min(endPoint, Length(s));
  if (end <= start) return {};
  return std::string(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string TStringUtils::GetStringInBraces(std::string_view str) {
  const size_t open = str.find('(');
  const size_t close = str.rfind(')');
  if (close == std::string_view::npos) return {};
  // Runs from the first "(" to the last ")", so "f(a(b)c)" gives "a(b)c". Without a "(" the result
  // begins at the start of the text.
  const size_t start = open == std::string_view::npos ? 0 : open + 1;
  if (close <= start) return {};
  return std::string(str.substr(start, close - start));
}

std::string TStringUtils::substringBefore(std::string_view str, std::string_view separator) {
  if (str.empty() || separator.empty()) return {};
  // If the separator is absent, find gives npos and substr returns the whole text; substringAfter
  // returns an empty string in that case.
  return std::string(str.substr(0, str.find(separator)));
}

std::string TStringUtils::substringAfter(std::string_view str, std::string_view separator) {
  if (str.empty() || separator.empty()) return {};
  const size_t pos = str.find(separator);
  if (pos == std::string_view::npos) return {};
  return std::string(str.substr(pos + separator.size()));
}

bool TStringUtils::StringArraysEquals(const StringArray& left, const StringArray& right) {
  return left == right;
}

bool TStringUtils::StringArraysHaveIntersection(const StringArray& left, const StringArray& right) {
  // An empty list on either side counts as intersecting, so callers get true without any common
  // element.
  if (left.empty() || right.empty()) return true;
  for (const std::string& s : left) {
    for (const std::string& t : right) {
      if (s == t) return true;
    }
  }
  return false;
}

bool TStringUtils::hasUnquotedSubstring(std::string_view str, std::string_view substr) {
  if (str.find(substr) == std::string_view::npos) return false;
  if (str.find_first_of(kQuoteSet) == std::string_view::npos) return true;
  // Holds the quotes open at the current position, innermost last. A different quote inside an
  // open one opens a further level that needs its own closing.
  std::string stack;
  for (size_t i = 0; i < str.size(); ++i) {
    // Tested before the character itself is handled, so a `substr` that begins with a quote can
    // still match outside quotes. For "b" in 'b' b, the first b is passed over and the one at
    // index 4 matches.
    if (stack.empty() && str.substr(i, substr.size()) == substr) return true;
    const char c = str[i];
    if (kQuoteSet.find(c) == std::string_view::npos || (i > 0 && str[i - 1] == '\\')) continue;
    if (!stack.empty() && stack.back() == c) {
      stack.pop_back();
    } else {
      stack.push_back(c);
    }
  }
  return false;
}

int TStringUtils::indexOfAny(std::string_view str, std::string_view chars, int start) noexcept {
  // A negative start finds nothing here, unlike in the Find functions, which clamp it to 0.
  if (start < 0 || start >= Length(str)) return -1;
  const size_t pos = str.find_first_of(chars, static_cast<size_t>(start));
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int TStringUtils::indexOfAnyQuote(std::string_view str, int start) noexcept {
  return indexOfAny(str, kQuoteSet, start);
}

bool TStringUtils::HasWhitespace(std::string_view str, int startIdx, int endIdx) noexcept {
  const int end = std::min(endIdx, Length(str));
  for (int i = std::max(startIdx, 0); i < end; ++i) {
    if (IsBlank(str[static_cast<size_t>(i)])) return true;
  }
  return false;
}

int TStringUtils::FindNextNonWhitespace(std::string_view str, int startIdx, int len) noexcept {
  const int end = std::min(len, Length(str));
  int i = std::max(startIdx, 0);
  // `len` is an end position, not a count. A start at or past it comes back unchanged.
  if (i >= len) return startIdx;
  while (i < end && IsBlank(str[static_cast<size_t>(i)])) ++i;
  // When only blanks remain, the result is `len` itself, even if that lies beyond the end of the
  // text.
  return i < end ? i : len;
}

int TStringUtils::FindPrevNonWhitespace(std::string_view str, int startIdx) noexcept {
  // Returns the position just after the last non-blank before `startIdx`, usable as an exclusive
  // end: "ab  " from 4 gives 2, and all blanks give 0.
  int i = std::min(startIdx, Length(str));
  while (i > 0 && IsBlank(str[static_cast<size_t>(i - 1)])) --i;
  return std::max(i, 0);
}

int TStringUtils::FindNextWhitespace(std::string_view str, int startIdx) noexcept {
  for (int i = std::max(startIdx, 0); i < Length(str); ++i) {
    if (IsBlank(str[static_cast<size_t>(i)])) return i;
  }
  return Length(str);
}

int TStringUtils::FindNextLineBreakIndex(std::string_view str, int startIdx,
                                         int& breakLen) noexcept {
  for (int i = std::max(startIdx, 0); i < Length(str); ++i) {
    const char c = str[static_cast<size_t>(i)];
    // A form feed ends a line here, though SplitLines does not treat it as a break.
    if (c == '\n' || c == '\f') {
      breakLen = 1;
      return i;
    }
    if (c == '\r') {
      breakLen = i + 1 < Length(str) && str[static_cast<size_t>(i + 1)] == '\n' ? 2 : 1;
      return i;
    }
  }
  // Without a break the index is the text's length and breakLen is 0, so index + breakLen is the
  // start of the next line or the end of the text in every case.
  breakLen = 0;
  return Length(str);
}

int TStringUtils::FindNextUnescapedIndex(std::string_view str, char ch, int startIndex) noexcept {
  for (int i = std::max(startIndex, 0); i < Length(str); ++i) {
    if (str[static_cast<size_t>(i)] == ch && (i == 0 || str[static_cast<size_t>(i - 1)] != '\\')) {
      return i;
    }
  }
  // "Not found" is the text's length, not -1, so the result can serve directly as an end position.
  return Length(str);
}

char TStringUtils::CharAt(std::string_view str, int index) noexcept {
  // Out of range gives '\0', which looks the same as a zero byte in the text.
  if (index < 0 || index >= Length(str)) return '\0';
  return str[static_cast<size_t>(index)];
}

bool TStringUtils::IsNumber(int codePoint) noexcept { return codePoint >= '0' && codePoint <= '9'; }

bool TStringUtils::IsAlpha(int codePoint) noexcept {
  // Setting bit 0x20 folds upper case onto lower: 'A' is 65 and becomes 97. Only ASCII letters
  // land in the range, so accented letters are not alphabetic here.
  const int lower = codePoint | 0x20;
  return lower >= 'a' && lower <= 'z';
}

bool TStringUtils::IsAlphaNumeric(int codePoint) noexcept {
  return IsNumber(codePoint) || IsAlpha(codePoint);
}

}  // namespace veq
