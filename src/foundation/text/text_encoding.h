#pragma once
// Conversions between the encodings that files, resources and the exported functions use.
// Text inside the system is UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsValidUtf8(std::string_view bytes);

// Decodes one UTF-8 sequence at byte `i` (< s.size()) into `cp`; returns its length, 0 when
// invalid (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) noexcept;
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// The length in UTF-16 code units (a character outside the BMP counts two, an invalid byte one).
std::size_t Utf16Length(std::string_view text) noexcept;
// The longest prefix of at most `maxUnits` UTF-16 code units that ends on a character boundary
// (a character outside the BMP counts two, an invalid byte one).
std::string_view Utf16Prefix(std::string_view text, std::size_t maxUnits);
// The longest suffix of at most `maxUnits` UTF-16 code units that starts on a character boundary.
std::string_view Utf16Suffix(std::string_view text, std::size_t maxUnits);

// UTF-16 code units to UTF-8; nullopt on an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
// UTF-16 from raw bytes in the given byte order (an odd trailing byte is an error).
std::optional<std::string> Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Bytes as a browser's UTF-8 decoder reads them: valid sequences kept, each maximal part of an
// invalid one (a lead byte and the continuation bytes that still fit it, or one stray byte)
// replaced by one U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes);

// The fallback decoder: every byte read as Windows-1252, the ANSI code page the files were
// written in when they are not Unicode. Never fails.
std::string DecodeAnsi(std::string_view bytes);

// Bytes of a text file or resource as UTF-8: a UTF-8 or UTF-16 (LE/BE) byte-order mark picks the
// encoding of the rest, otherwise UTF-8; bytes that are not valid in that encoding are decoded,
// mark included, with DecodeAnsi instead.
std::string DecodeText(std::string_view bytes);
// DecodeText in place: valid UTF-8 without a mark, the common file, is kept as it is, uncopied.
void DecodeTextInPlace(std::string& text);

// Bytes in a named character set (a name such as "windows-1251" or "ISO-8859-5", as an HTTP
// Content-Type declares it) as UTF-8, through the C library's converters. nullopt when the C
// library does not know the name or the bytes are not valid in that character set.
std::optional<std::string> DecodeCharset(std::string_view bytes, const std::string& charset);

// UTF-8 text in a named character set, through the C library's converters: the way back of
// DecodeCharset. nullopt when the C library does not know the name, when the text is not valid
// UTF-8 or when a character has no form in that character set (never a substitute).
std::optional<std::string> EncodeCharset(std::string_view text, const std::string& charset);

// The C library's name of a Windows code page: "CP" and the number, except 65001 "UTF-8",
// 1200 "UTF-16LE", 1201 "UTF-16BE", 20866 "KOI8-R" and 28591-28599 "ISO-8859-1" to "ISO-8859-9".
// Whether the C library knows the name is for the caller to find out.
std::string CodePageCharset(int codePage);

// The length of the text's leading run of ASCII bytes (all of it for pure ASCII).
std::size_t AsciiPrefixLength(std::string_view text) noexcept;

// ISO-8859-1, the text of HTTP header blocks: byte b is U+00b, so every byte survives the way to
// text and back. Encoding writes U+0000-U+00FF as one byte and any other character, or a byte
// that is not valid UTF-8, as "?". Pure ASCII is copied as it is both ways.
std::string DecodeLatin1(std::string_view bytes);
std::string EncodeLatin1(std::string_view text);

}  // namespace veq
