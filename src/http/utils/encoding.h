#pragma once
// A character encoding of message text: turns bytes into our UTF-8 text and back. Decoding and
// encoding are strict (nullopt, never a substitute character), so that text that does not fit
// takes the caller's fallback instead of reaching a page altered. The one exception is the
// ISO-8859-1 of header blocks, where every byte decodes and an unfit character becomes "?".
// A small value: copy it freely.

#include <optional>
#include <string>
#include <string_view>

namespace veq {

class TEncoding {
 public:
  // UTF-8, the default of bodies.
  static TEncoding Utf8();
  // ISO-8859-1 as header blocks and first lines use it.
  static TEncoding HeaderLatin1();
  // The character set the C library converts under this name both ways; nullopt otherwise.
  static std::optional<TEncoding> FromCharset(std::string_view name);
  // A Windows code page by number (foundation's CodePageCharset); nullopt when the C library
  // has no converter for it.
  static std::optional<TEncoding> FromCodePage(int codePage);

  // The name it was resolved by ("UTF-8" and "ISO-8859-1" for the two fixed ones).
  const std::string& Name() const noexcept { return name_; }
  // UTF-8 under any of its names: decoding and encoding only check the bytes.
  bool IsUtf8() const noexcept { return kind_ == TKind::Utf8; }
  // nullopt when the bytes are not valid in this encoding.
  std::optional<std::string> Decode(std::string_view bytes) const;
  // nullopt when the text is not UTF-8 or holds a character this encoding cannot write.
  std::optional<std::string> Encode(std::string_view text) const;

  bool operator==(const TEncoding&) const = default;

 private:
  enum class TKind { Utf8, HeaderLatin1, Charset };
  TEncoding(TKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  TKind kind_;
  std::string name_;
};

}  // namespace veq
