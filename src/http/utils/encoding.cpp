/*
 * Resolves a charset name or code page number to an encoding value, whose kind then picks the
 * conversion: UTF-8 is checked and copied, header Latin-1 has its own functions, the rest goes to
 * the charset converter by name. Code pages pass through FromCharset too, so both meet the same
 * checks.
 */
#include "http/utils/encoding.h"

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {

TEncoding TEncoding::Utf8() { return TEncoding(TKind::Utf8, "UTF-8"); }

TEncoding TEncoding::HeaderLatin1() { return TEncoding(TKind::HeaderLatin1, "ISO-8859-1"); }

std::optional<TEncoding> TEncoding::FromCharset(std::string_view name) {
  // The C library reads "//" suffixes as options (TRANSLIT, IGNORE) that would end strictness.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  if (EqualsIgnoreAsciiCase(name, "utf-8") || EqualsIgnoreAsciiCase(name, "utf8")) {
    // The given spelling is kept and equality compares names too: "utf8" and "UTF-8" are unequal
    // values, though IsUtf8 holds for both.
    return TEncoding(TKind::Utf8, std::string(name));
  }
  const std::string charset(name);
  // Converting empty text only probes the name: one without a converter in either direction is
  // refused here, before any real text meets it.
  if (!DecodeCharset({}, charset) || !EncodeCharset({}, charset)) return std::nullopt;
  return TEncoding(TKind::Charset, charset);
}

std::optional<TEncoding> TEncoding::FromCodePage(int codePage) {
  if (codePage <= 0) return std::nullopt;
  return FromCharset(CodePageCharset(codePage));
}

std::optional<std::string> TEncoding::Decode(std::string_view bytes) const {
  switch (kind_) {
    case TKind::Utf8:
      if (!IsValidUtf8(bytes)) return std::nullopt;
      return std::string(bytes);
    case TKind::HeaderLatin1:
      return DecodeLatin1(bytes);
    case TKind::Charset:
      break;
  }
  return DecodeCharset(bytes, name_);
}

std::optional<std::string> TEncoding::Encode(std::string_view text) const {
  switch (kind_) {
    case TKind::Utf8:
      if (!IsValidUtf8(text)) return std::nullopt;
      return std::string(text);
    case TKind::HeaderLatin1:
      return EncodeLatin1(text);
    case TKind::Charset:
      break;
  }
  return EncodeCharset(text, name_);
}

}  // namespace veq
