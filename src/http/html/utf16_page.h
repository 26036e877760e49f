#pragma once
// TUtf16Page: a page written in UTF-16, edited as UTF-8. Its bytes are decoded on their way into
// the editor and the edited output is encoded back in the page's byte order, the byte-order mark
// (when the page has one) first, so that inserted tags come after it in the page's own encoding.
// Chunks may cut a code unit, a surrogate pair or a UTF-8 sequence anywhere: what is cut waits
// for the next chunk. An unpaired surrogate or a byte left over at the end reads as U+FFFD, as a
// browser's decoder reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

class TUtf16Page {
 public:
  enum class TOrder : std::uint8_t { LittleEndian, BigEndian };

  // Whether a page whose body begins with `first` (its first two bytes, or all of a shorter
  // body) under a header charset is UTF-16, as a browser decides it: a byte-order mark first
  // (UTF-8's too, which makes it no UTF-16 page), then the header's label ("utf-16" is
  // little-endian).
  static std::optional<TOrder> Detect(std::string_view first, std::string_view headerCharset);
  // A label a browser reads as UTF-16.
  static bool IsUtf16Label(std::string_view label);

  explicit TUtf16Page(TOrder order) : order_(order) {}

  // UTF-8 of the next bytes of the page, its mark left out; `final`: the page ends with them.
  std::string Decode(std::string_view bytes, bool final);
  // The page's bytes for the next UTF-8 output of the editor; the mark first, when the page
  // began with one.
  std::string Encode(std::string_view text, bool final);

 private:
  void AppendUnit(std::string& out, char16_t unit) const;

  TOrder order_;
  bool started_ = false;  // the first bytes were read (for the mark)
  bool marked_ = false;   // the page began with a byte-order mark
  bool markWritten_ = false;
  std::string pendingBytes_;    // of a code unit cut short
  char16_t highSurrogate_ = 0;  // waiting for its low half
  std::string pendingText_;     // of a UTF-8 sequence cut short
};

}  // namespace veq
