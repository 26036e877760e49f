/*
 * Converts a page between UTF-16 and UTF-8 in chunks cut at any byte. Detect picks the byte order
 * from the first bytes and the header's charset; one object then serves the whole page, with
 * Decode and Encode each keeping its own leftovers between calls. Decode must see the page's start
 * before Encode runs, because it notes the byte-order mark that Encode writes back. The last call
 * of each passes final, so that nothing stays waiting.
 */
#include "http/html/utf16_page.h"

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool TUtf16Page::IsUtf16Label(std::string_view label) {
  for (const std::string_view known : {"utf-16", "utf-16le", "utf-16be", "unicode", "unicodefeff",
                                       "unicodefffe", "ucs-2", "csunicode", "iso-10646-ucs-2"}) {
    if (EqualsIgnoreAsciiCase(label, known)) return true;
  }
  return false;
}

std::optional<TUtf16Page::TOrder> TUtf16Page::Detect(std::string_view first,
                                                     std::string_view headerCharset) {
  if (first.starts_with("\xFF\xFE")) return TOrder::LittleEndian;
  if (first.starts_with("\xFE\xFF")) return TOrder::BigEndian;
  // Two bytes of the UTF-8 mark are enough, as the caller may have no more yet; they win over a
  // header that says UTF-16.
  if (first.starts_with(kUtf8ByteOrderMark.substr(0, 2))) return std::nullopt;
  if (EqualsIgnoreAsciiCase(headerCharset, "utf-16be") ||
      EqualsIgnoreAsciiCase(headerCharset, "unicodefffe")) {
    return TOrder::BigEndian;
  }
  if (IsUtf16Label(headerCharset)) return TOrder::LittleEndian;
  return std::nullopt;
}

void TUtf16Page::AppendUnit(std::string& out, char16_t unit) const {
  const auto high = static_cast<char>(unit >> 8);
  const auto low = static_cast<char>(unit & 0xFF);
  if (order_ == TOrder::LittleEndian) {
    out += low;
    out += high;
  } else {
    out += high;
    out += low;
  }
}

std::string TUtf16Page::Decode(std::string_view bytes, bool final) {
  std::string out;
  // A two-byte unit takes at most three bytes in UTF-8, hence 3/2; the 4 leaves room for a
  // character begun in the last chunk.
  out.reserve(bytes.size() * 3 / 2 + 4);
  std::string joined;
  if (!pendingBytes_.empty()) {
    joined = pendingBytes_ + std::string(bytes);
    bytes = joined;
    pendingBytes_.clear();
  }
  std::size_t i = 0;
  // With one byte and more to come, the mark stays undecided: the loop below does not run and the
  // byte waits in pendingBytes_.
  if (!started_ && (bytes.size() >= 2 || final)) {
    started_ = true;
    marked_ = bytes.starts_with(order_ == TOrder::LittleEndian ? "\xFF\xFE" : "\xFE\xFF");
    if (marked_) i = 2;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit =
        static_cast<char16_t>(order_ == TOrder::LittleEndian ? (b << 8) | a : (a << 8) | b);
    if (highSurrogate_ != 0) {
      const char16_t high = highSurrogate_;
      highSurrogate_ = 0;
      if (IsLow(unit)) {
        // For example D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The high half had no partner. The current unit is still handled below, and may itself be a
      // high half that starts a new pair.
      AppendUtf8(out, kReplacement);
    }
    if (IsHigh(unit)) {
      highSurrogate_ = unit;
    } else {
      AppendUtf8(out, IsLow(unit) ? kReplacement : unit);
    }
  }
  if (i < bytes.size()) pendingBytes_.assign(bytes.substr(i));
  if (final) {
    // A lone high half and an odd byte left together give one replacement, not two.
    if (highSurrogate_ != 0 || !pendingBytes_.empty()) AppendUtf8(out, kReplacement);
    highSurrogate_ = 0;
    pendingBytes_.clear();
  }
  return out;
}

std::string TUtf16Page::Encode(std::string_view text, bool final) {
  std::string out;
  out.reserve(text.size() * 2 + 2);
  if (marked_ && !markWritten_) {
    markWritten_ = true;
    AppendUnit(out, 0xFEFF);
  }
  std::string joined;
  if (!pendingText_.empty()) {
    joined = pendingText_ + std::string(text);
    text = joined;
    pendingText_.clear();
  }
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, i, cp);
    if (length == 0) {
      // A sequence the chunk's end cut waits for its rest.
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte tells the full length: E2 82 at a chunk's end needs 3 bytes and has 2, so it
      // waits. Bytes that cannot lead a sequence get 1 and are replaced at once.
      const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
      if (!final && needed > 1 && text.size() - i < needed) {
        pendingText_.assign(text.substr(i));
        break;
      }
      AppendUnit(out, static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // The reverse of Decode's sum: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D
      // and lower ten bits DE00.
      AppendUnit(out, static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      AppendUnit(out, static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      AppendUnit(out, static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

}  // namespace veq
