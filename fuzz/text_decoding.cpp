// Text decoding: every decoder gives valid UTF-8 or says it failed, Latin-1 keeps every byte, and
// replacing invalid UTF-8 keeps valid text as it is.
// Input: a character-set name, NUL, the bytes.

#include <string>

#include "foundation/text/text_encoding.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const auto input = fuzz::SplitInput(data, size, 2);
  const std::string_view bytes = input[1];
  fuzz::Require(IsValidUtf8(DecodeText(bytes)), "DecodeText gives UTF-8");
  fuzz::Require(IsValidUtf8(DecodeAnsi(bytes)), "DecodeAnsi gives UTF-8");
  fuzz::Require(EncodeLatin1(DecodeLatin1(bytes)) == bytes, "Latin-1 keeps every byte");
  const std::string replaced = ReplaceInvalidUtf8(bytes);
  fuzz::Require(IsValidUtf8(replaced), "ReplaceInvalidUtf8 gives UTF-8");
  fuzz::Require(!IsValidUtf8(bytes) || replaced == bytes, "valid UTF-8 is kept as it is");

  const std::string charset(input[0]);
  if (const auto text = DecodeCharset(bytes, charset)) {
    fuzz::Require(IsValidUtf8(*text), "DecodeCharset gives UTF-8");
    EncodeCharset(*text, charset);
  }
  EncodeCharset(bytes, charset);
  Utf8ToUtf16(bytes);
  return 0;
}
