/*
 * Scans rule text for delimiters, blanks and the start of the options, returning byte offsets. The
 * delimiter searches judge an escape by the one character before, and the two quote-aware ones
 * also track which delimiter opened the current run.
 */
#include "rules/syntax_string_utils.h"

#include <string.h>  // memrchr

#include <algorithm>

#include "foundation/text/string_utils.h"

namespace veq {
namespace {

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '/'; }

}  // namespace

int FindNextUnescaped(std::string_view text, char ch, int start, int end, char escape) noexcept {
  // Clamping both bounds lets callers pass offsets outside the text.
  const int stop = end < 0 ? Length(text) : std::min(end, Length(text));
  for (int i = std::max(start, 0); i < stop; ++i) {
    if (text[i] == ch && (i == 0 || text[i - 1] != escape)) return i;
  }
  return -1;
}

int FindNextUnquoted(std::string_view text, char ch, int start) noexcept {
  char open = '\0';
  for (int i = std::max(start, 0); i < Length(text); ++i) {
    const char c = text[i];
    const bool escaped = i > 0 && text[i - 1] == '\\';
    // Tested before the quote handling, so a `ch` that is itself a quote is found instead of
    // opening a run. With "," the text a="x,y",b gives 7, not 4.
    if (open == '\0' && c == ch && !escaped) return i;
    if (escaped || !IsQuote(c)) continue;
    if (open == '\0') {
      open = c;
    } else if (open == c) {
      open = '\0';
    }
  }
  return -1;
}

int FindLastUnquoted(std::string_view text, char ch, char escape) noexcept {
  char open = '\0';
  // Going backwards, a run opens at its right-hand delimiter, so an unpaired quote hides what lies
  // before it: a,b"c gives -1 for ",", where the forward scan gives 1.
  for (int i = Length(text) - 1; i >= 0; --i) {
    const char c = text[i];
    const bool escaped = i > 0 && text[i - 1] == escape;
    if (open == '\0' && c == ch && !escaped) return i;
    if (escaped || !IsQuote(c)) continue;
    if (open == '\0') {
      open = c;
    } else if (open == c) {
      open = '\0';
    }
  }
  return -1;
}

int SkipSpaces(std::string_view text, int pos) noexcept {
  const int length = Length(text);
  if (pos >= length) return length;
  return TStringUtils::FindNextNonWhitespace(text, std::max(pos, 0), length);
}

int SkipSpacesBack(std::string_view text, int pos) noexcept {
  if (pos < 0) return -1;
  // The helper takes an exclusive end, hence the + 1 going in and the - 1 coming out.
  return TStringUtils::FindPrevNonWhitespace(text, std::min(pos + 1, Length(text))) - 1;
}

int SkipSpacesBack(std::string_view text) noexcept { return SkipSpacesBack(text, Length(text)); }

int FindOptionsSeparator(std::string_view text) noexcept {
  // memrchr searches a block at a time; most lines have no "$" or one.
  for (std::size_t end = text.size(); end > 0;) {
    const void* found = memrchr(text.data(), '$', end);
    if (found == nullptr) break;
    const auto i = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // A "$" that ends the text has no "/" after it and so counts, with empty options.
    const bool beforeSlash = i + 1 < text.size() && text[i + 1] == '/';
    const bool escaped = i > 0 && text[i - 1] == '\\';
    if (!beforeSlash && !escaped) return static_cast<int>(i);
    // Shrinks the range to leave out the rejected "$"; "/ads$/" then runs out and gives -1.
    end = i;
  }
  return -1;
}

}  // namespace veq
