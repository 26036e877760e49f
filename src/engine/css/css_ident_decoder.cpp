/*
 * Walks the bytes once, copying plain ones and resolving each backslash escape on the way, a hex
 * escape being gathered into a code point and written as UTF-8.
 */
#include "engine/css/css_ident_decoder.h"

#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
// A seventh digit is text again: `\0000680` gives "h0". Six digits also keep the value at or below
// 0xFFFFFF, so it cannot overflow.
constexpr int kMaxHexDigits = 6;

bool IsCssWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::string DecodeIdent(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      decoded.push_back(text[i++]);
      continue;
    }
    ++i;  // the backslash
    if (i >= text.size()) break;
    if (HexDigitValue(text[i]) < 0) {
      // Of a character of several bytes this takes the first; the loop copies the rest.
      decoded.push_back(text[i++]);  // taken as it is, a backslash too
      continue;
    }
    char32_t value = 0;
    for (int digits = 0; digits < kMaxHexDigits && i < text.size() && HexDigitValue(text[i]) >= 0;
         ++digits, ++i) {
      value = value * 16 + static_cast<char32_t>(HexDigitValue(text[i]));
    }
    const bool valid = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    AppendUtf8(decoded, valid ? value : kReplacementCharacter);
    // One whitespace ends the escape and is dropped, CR LF counting as one; a second space is
    // kept.
    if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
    } else if (i < text.size() && IsCssWhitespace(text[i])) {
      ++i;
    }
  }
  return decoded;
}

}  // namespace veq
