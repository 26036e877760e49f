#include "tests/gui/text_check/string_literals.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "foundation/text/text_encoding.h"

namespace veq::test {
namespace {

bool IsIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

constexpr std::array<std::string_view, 9> kStringPrefixes = {"u8",  "u",  "U",  "L", "R",
                                                             "u8R", "uR", "UR", "LR"};

bool IsStringPrefix(std::string_view identifier) {
  return std::find(kStringPrefixes.begin(), kStringPrefixes.end(), identifier) !=
         kStringPrefixes.end();
}

bool IsCharPrefix(std::string_view identifier) {
  return identifier == "u8" || identifier == "u" || identifier == "U" || identifier == "L";
}

// The value of up to `most` digits of base `base` from `i`, moving `i` past them.
char32_t ReadDigits(std::string_view s, std::size_t& i, int base, int most) {
  char32_t value = 0;
  for (int n = 0; n < most && i < s.size(); ++n, ++i) {
    const char c = s[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

void AppendUnit(std::string& text, char32_t value, bool wide) {
  if (wide) {
    // Beyond Unicode the compiler refuses the literal anyway.
    if (value <= 0x10FFFF) AppendUtf8(text, value);
  } else {
    text += static_cast<char>(value & 0xFF);
  }
}

// The character of a simple escape such as "\n"; 0 for any other.
char SimpleEscape(char c) {
  constexpr std::string_view kNames = "abfnrtv";
  constexpr std::string_view kCharacters = "\a\b\f\n\r\t\v";
  const std::size_t at = kNames.find(c);
  return at == std::string_view::npos ? '\0' : kCharacters[at];
}

// Reads a quoted literal's body from just past its opening quote; returns the position past its
// closing quote (or the line's end when it has none).
std::size_t ReadQuoted(std::string_view s, std::size_t i, bool wide, std::string& text, int& line) {
  while (i < s.size() && s[i] != '"' && s[i] != '\n') {
    if (s[i] != '\\') {
      text += s[i++];
      continue;
    }
    if (++i >= s.size()) break;
    const char escape = s[i++];
    if (escape == '\n') {
      ++line;  // a continued line
    } else if (const char simple = SimpleEscape(escape)) {
      text += simple;
    } else if (escape == 'x') {
      AppendUnit(text, ReadDigits(s, i, 16, 8), wide);
    } else if (escape == 'u') {
      AppendUtf8(text, ReadDigits(s, i, 16, 4));
    } else if (escape == 'U') {
      AppendUnit(text, ReadDigits(s, i, 16, 8), true);
    } else if (escape >= '0' && escape <= '7') {
      --i;
      AppendUnit(text, ReadDigits(s, i, 8, 3), wide);
    } else {
      text += escape;  // \\, \", \' and \?
    }
  }
  if (i < s.size() && s[i] == '"') ++i;
  return i;
}

// Reads a raw literal from just past its opening quote: delimiter, "(", body, ")", delimiter
// and the closing quote.
std::size_t ReadRaw(std::string_view s, std::size_t i, std::string& text, int& line) {
  const std::size_t open = s.find('(', i);
  if (open == std::string_view::npos) return s.size();
  const std::string close = ")" + std::string(s.substr(i, open - i)) + "\"";
  const std::size_t end = s.find(close, open + 1);
  const std::string_view body =
      s.substr(open + 1, end == std::string_view::npos ? std::string_view::npos : end - open - 1);
  line += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
  text.append(body);
  return end == std::string_view::npos ? s.size() : end + close.size();
}

// Skips a comment starting at `i` (at "//" or "/*"); returns the position past it.
std::size_t SkipComment(std::string_view s, std::size_t i, int& line) {
  if (s[i + 1] == '/') {
    const std::size_t end = s.find('\n', i);
    return end == std::string_view::npos ? s.size() : end;
  }
  const std::size_t end = s.find("*/", i + 2);
  const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
  line += static_cast<int>(std::count(s.begin() + i, s.begin() + stop, '\n'));
  return stop;
}

// Skips a character literal from its opening quote; it never runs past the line.
std::size_t SkipCharLiteral(std::string_view s, std::size_t i) {
  for (++i; i < s.size() && s[i] != '\'' && s[i] != '\n'; ++i) {
    if (s[i] == '\\') ++i;
  }
  return i < s.size() && s[i] == '\'' ? i + 1 : i;
}

// The characters that bytes 0x80-0xBF become when read as Windows-1252; its five undefined
// bytes read as C1 controls, as in Latin-1.
const std::u32string& ContinuationReadings() {
  static const std::u32string readings = [] {
    std::u32string all;
    for (int byte = 0x80; byte < 0xC0; ++byte) {
      const std::string read = DecodeAnsi(std::string(1, static_cast<char>(byte)));
      char32_t cp = 0;
      DecodeUtf8(read, 0, cp);
      all += cp;
    }
    return all;
  }();
  return readings;
}

std::string CodePoint(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

}  // namespace

std::vector<TStringLiteral> StringLiterals(std::string_view source) {
  std::vector<TStringLiteral> literals;
  int line = 1;
  std::string identifier;       // the identifier that ends where the reader stands
  bool joinable = false;        // only blanks and comments since the last literal
  bool joinableBefore = false;  // the same, before `identifier` began
  std::size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && (source[i + 1] == '/' || source[i + 1] == '*')) {
      i = SkipComment(source, i, line);
      identifier.clear();
      continue;
    }
    if (c == '"') {
      const bool prefixed = IsStringPrefix(identifier);
      const bool raw = prefixed && identifier.back() == 'R';
      const bool wide = prefixed && !identifier.starts_with("u8") && identifier.front() != 'R';
      const bool join = prefixed ? joinableBefore : joinable;
      const int first = line;
      std::string text;
      i = raw ? ReadRaw(source, i + 1, text, line) : ReadQuoted(source, i + 1, wide, text, line);
      while (i < source.size() && IsIdentifierChar(source[i])) ++i;  // a literal's suffix
      if (join && !literals.empty()) {
        literals.back().Text += text;
      } else {
        literals.push_back({first, std::move(text)});
      }
      joinable = true;
      identifier.clear();
      continue;
    }
    if (c == '\'') {
      if (!identifier.empty() && !IsCharPrefix(identifier)) {
        ++i;  // a digit separator, as in 1'000
        continue;
      }
      i = SkipCharLiteral(source, i);
      joinable = false;
      identifier.clear();
      continue;
    }
    if (c == '\n') ++line;
    if (IsIdentifierChar(c)) {
      if (identifier.empty()) joinableBefore = joinable;
      identifier += c;
    } else {
      identifier.clear();
    }
    if (!IsBlank(c)) joinable = false;
    ++i;
  }
  return literals;
}

std::optional<std::string> TextFault(std::string_view text) {
  char32_t previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, i, cp);
    if (length == 0) return "bytes that are not UTF-8 at byte " + std::to_string(i);
    if (cp == 0xFFFD) return "the replacement character U+FFFD";
    if (cp >= 0x80 && cp <= 0x9F) return "the C1 control " + CodePoint(cp);
    if (previous >= 0xC2 && previous <= 0xF4 &&
        ContinuationReadings().find(cp) != std::u32string::npos) {
      return "mojibake: " + CodePoint(previous) + " " + CodePoint(cp) +
             " is UTF-8 read as Windows-1252 or Latin-1";
    }
    previous = cp;
    i += length;
  }
  return std::nullopt;
}

}  // namespace veq::test
