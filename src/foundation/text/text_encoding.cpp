#include "foundation/text/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "foundation/text/text_case.h"

namespace veq {
namespace {

// Windows-1252 bytes 0x80..0x9F; the five undefined ones map to the C1 control of that value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The converters of one thread in one direction, one per character set name: opening one
// loads a module.
class TConverters {
 public:
  explicit TConverters(bool toUtf8) : toUtf8_(toUtf8) {}
  TConverters(const TConverters&) = delete;
  TConverters& operator=(const TConverters&) = delete;
  ~TConverters() { CloseAll(); }

  // The converter between `charset` and UTF-8 in its initial state; none for an unknown name.
  std::optional<iconv_t> Get(const std::string& charset) {
    // Names arrive from outside in any case and, past the C library's "//" suffixes, in endless
    // forms: one converter per name regardless of case, and never more than a handful open.
    const std::string key = AsciiLowerCase(charset);
    if (const auto found = converters_.find(key); found != converters_.end()) {
      iconv(found->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      return found->second;
    }
    const iconv_t converter =
        toUtf8_ ? iconv_open("UTF-8", charset.c_str()) : iconv_open(charset.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    if (converters_.size() >= kMaxOpen) CloseAll();
    converters_.emplace(key, converter);
    return converter;
  }

 private:
  static constexpr std::size_t kMaxOpen = 16;

  void CloseAll() {
    for (const auto& [name, converter] : converters_) iconv_close(converter);
    converters_.clear();
  }

  const bool toUtf8_;
  std::unordered_map<std::string, iconv_t> converters_;
};

// Runs a converter over the whole text; none for an invalid or incomplete sequence or, when
// `exact`, for a character glibc could only write in a substitute form.
std::optional<std::string> Convert(iconv_t converter, std::string_view text, bool exact) {
  std::string out;
  char* in = const_cast<char*>(text.data());  // iconv never writes through its input
  std::size_t inLeft = text.size();
  char buffer[4096];
  // The second pass, with no input, writes a stateful encoding's closing sequence.
  for (bool flushing = false;;) {
    char* next = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result = flushing ? iconv(converter, nullptr, nullptr, &next, &room)
                                        : iconv(converter, &in, &inLeft, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (result == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      return std::nullopt;
    }
    if (exact && result != 0) return std::nullopt;
    if (flushing) return out;
    flushing = true;
  }
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t cp;
  // Runs of ASCII need no decoding.
  for (size_t i = AsciiPrefixLength(bytes); i < bytes.size();) {
    const size_t n = DecodeUtf8(bytes, i, cp);
    if (n == 0) return false;
    i += n;
    i += AsciiPrefixLength(bytes.substr(i));
  }
  return true;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::optional<std::string> Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    units[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  return Utf16ToUtf8(units);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  char32_t cp;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = DecodeUtf8(bytes, i, cp);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    out += "\xEF\xBF\xBD";
    // The continuation bytes a browser still takes into the sequence: the second byte's range
    // leaves out overlong forms, surrogates and values above U+10FFFF.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t needed = lead >= 0xC2 && lead <= 0xDF   ? 1
                          : lead >= 0xE0 && lead <= 0xEF ? 2
                          : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                         : 0;
    unsigned char lower = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char upper = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    size_t taken = 1;
    while (taken <= needed && i + taken < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i + taken]);
      if (b < lower || b > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++taken;
    }
    i += taken;
  }
  return out;
}

std::string DecodeAnsi(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string DecodeText(std::string_view bytes) {
  std::optional<std::string> decoded;
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    const std::string_view rest = bytes.substr(3);
    if (IsValidUtf8(rest)) decoded.emplace(rest);
  } else if (StartsWith(bytes, "\xFF\xFE")) {
    decoded = Utf16BytesToUtf8(bytes.substr(2), false);
  } else if (StartsWith(bytes, "\xFE\xFF")) {
    decoded = Utf16BytesToUtf8(bytes.substr(2), true);
  } else if (IsValidUtf8(bytes)) {
    decoded.emplace(bytes);
  }
  return decoded ? std::move(*decoded) : DecodeAnsi(bytes);
}

void DecodeTextInPlace(std::string& text) {
  const bool marked = StartsWith(text, "\xEF\xBB\xBF") || StartsWith(text, "\xFF\xFE") ||
                      StartsWith(text, "\xFE\xFF");
  if (!marked && IsValidUtf8(text)) return;
  text = DecodeText(text);
}

std::optional<std::string> DecodeCharset(std::string_view bytes, const std::string& charset) {
  std::optional<std::string> text;
  if (StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, "\xFF\xFE") ||
      StartsWith(bytes, std::string_view("\0\0\xFE\xFF", 4))) {
    // glibc's UTF-16 and UTF-32 readers take the byte order from the mark of the first text
    // they read, and keep it through every reset: a text that starts with a mark gets a
    // converter of its own, and a kept one only ever reads texts without.
    const iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    text = Convert(converter, bytes, false);
    iconv_close(converter);
  } else {
    thread_local TConverters converters(true);
    const std::optional<iconv_t> converter = converters.Get(charset);
    if (!converter) return std::nullopt;
    text = Convert(*converter, bytes, false);
  }
  // glibc's UTF-8 and UCS-4 readers pass code points above U+10FFFF on, as sequences no UTF-8
  // reader accepts.
  if (text && !IsValidUtf8(*text)) return std::nullopt;
  return text;
}

std::size_t Utf16Length(std::string_view text) noexcept {
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++units;
      ++i;
      continue;
    }
    const std::size_t n = DecodeUtf8(text, i, cp);
    units += n != 0 && cp >= 0x10000 ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return units;
}

std::string_view Utf16Prefix(std::string_view text, std::size_t maxUnits) {
  // No byte makes more than one unit, so a text no longer in bytes than the cap fits whole.
  if (text.size() <= maxUnits) return text;
  // An ASCII byte is one unit: counted without decoding.
  std::size_t i = 0;
  while (i < maxUnits && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == maxUnits) return text.substr(0, i);
  std::size_t units = i;
  char32_t cp;
  while (i < text.size()) {
    std::size_t n = DecodeUtf8(text, i, cp);
    const std::size_t width = n != 0 && cp >= 0x10000 ? 2 : 1;
    if (n == 0) n = 1;
    if (units + width > maxUnits) return text.substr(0, i);
    units += width;
    i += n;
  }
  return text;
}

std::string_view Utf16Suffix(std::string_view text, std::size_t maxUnits) {
  const auto step = [&text](std::size_t i, std::size_t& width) {
    char32_t cp;
    const std::size_t n = DecodeUtf8(text, i, cp);
    width = n != 0 && cp >= 0x10000 ? 2 : 1;
    return n == 0 ? std::size_t{1} : n;
  };
  std::size_t units = 0;
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += step(i, width);
    units += width;
  }
  std::size_t i = 0;
  while (units > maxUnits) {  // drop whole characters from the front
    i += step(i, width);
    units -= width;
  }
  return text.substr(i);
}

std::optional<std::string> EncodeCharset(std::string_view text, const std::string& charset) {
  thread_local TConverters converters(false);
  // glibc's UTF-8 reader takes code points above U+10FFFF as well.
  if (!IsValidUtf8(text)) return std::nullopt;
  const std::optional<iconv_t> converter = converters.Get(charset);
  if (!converter) return std::nullopt;
  std::optional<std::string> bytes = Convert(*converter, text, true);
  // Some of glibc's tables write a character as the byte of a related one (IBM1046 writes an
  // Arabic presentation form as its base letter) without counting it as irreversible.
  if (bytes && DecodeCharset(*bytes, charset) != text) return std::nullopt;
  return bytes;
}

std::string CodePageCharset(int codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20866:
      return "KOI8-R";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

std::size_t AsciiPrefixLength(std::string_view text) noexcept {
  // Eight bytes at a time: header blocks are long and nearly always ASCII.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

std::string DecodeLatin1(std::string_view bytes) {
  const std::size_t first = AsciiPrefixLength(bytes);
  std::string out(bytes.substr(0, first));
  if (first == bytes.size()) return out;
  out.reserve(bytes.size() + (bytes.size() - first) / 2);
  for (const char c : bytes.substr(first)) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string EncodeLatin1(std::string_view text) {
  const std::size_t first = AsciiPrefixLength(text);
  std::string out(text.substr(0, first));
  if (first == text.size()) return out;
  out.reserve(text.size());
  char32_t cp;
  for (std::size_t i = first; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t n = DecodeUtf8(text, i, cp);
    out.push_back(n != 0 && cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += n != 0 ? n : 1;
  }
  return out;
}

}  // namespace veq
