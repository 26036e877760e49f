#include "foundation/text/text_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/exceptions.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// C.UTF-8 carries the Unicode case tables without any language's rules; it ships with libc.
locale_t UnicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (locale == nullptr) {
    throw CustomVeqException("Unicode case mapping is not available (locale C.UTF-8)");
  }
  return locale;
}

}  // namespace

std::string InvariantLowerCase(std::string_view text) {
  std::string out;
  AppendInvariantLowerCase(text, out);
  return out;
}

void AppendInvariantLowerCase(std::string_view text, std::string& out) {
  if (text.empty()) return;
  const std::size_t base = out.size();
  out.append(text);
  std::size_t i = 0;
  char* const data = out.data() + base;
  // Every request lower-cases its URL: sixteen ASCII bytes at a time where the CPU can, then
  // eight. ASCII bytes compare the same signed, so 'A' to 'Z' are found by two comparisons.
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (_mm_movemask_epi8(bytes) != 0) break;
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
    bytes = _mm_or_si128(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), bytes);
  }
#endif
  // Below 0x80 the additions carry into no other byte; a byte from 'A' to 'Z' gets its 0x20 bit.
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & kHigh) break;
    const std::uint64_t fromA = word + 0x3F3F3F3F3F3F3F3F;  // 0x80 - 'A' per byte
    const std::uint64_t pastZ = word + 0x2525252525252525;  // 0x80 - 'Z' - 1 per byte
    word |= (fromA & ~pastZ & kHigh) >> 2;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < text.size(); ++i) {
    const char c = data[i];
    if (static_cast<unsigned char>(c) >= 0x80) break;
    data[i] = AsciiLower(c);
  }
  if (i == text.size()) return;

  // Past the ASCII prefix the byte length may change (U+023A is two bytes, U+2C65 three).
  const locale_t locale = UnicodeLocale();
  out.resize(base + i);
  char32_t cp;
  while (i < text.size()) {
    const std::size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (cp < 0x10000) {
      const auto lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
      if (lower < 0x10000) cp = lower;
    }
    AppendUtf8(out, cp);
    i += n;
  }
}

std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace veq
