// Bodies decoded by their Content-Encoding: decoded whole or streamed in pieces cut anywhere,
// a body gives the same bytes, or fails both ways. Input: one byte that chooses the cuts, the
// response's header block, NUL, the body.

#include "kit/objects/content_decoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq::kit;
  using veq::fuzz::Require;
  if (size < 1) return 0;
  std::uint32_t cut = data[0] | 1u;
  const auto input = veq::fuzz::SplitInput(data + 1, size - 1, 2);
  const std::string coding = ContentEncodingOf(input[0]);
  const std::string_view body = input[1];

  const std::optional<std::vector<std::uint8_t>> whole =
      DecodeContent(coding, std::vector<std::uint8_t>(body.begin(), body.end()));
  const auto decoder = TContentDecoder::For(coding);
  Require((decoder != nullptr) == (coding == "gzip" || coding == "deflate" || coding == "br"),
          "a decoder for exactly the three codings");
  if (decoder == nullptr) {
    Require(!whole, "no other coding decodes");
    return 0;
  }
  std::string streamed;
  bool failed = false;
  for (std::size_t at = 0; at < body.size() && !failed;) {
    cut = cut * 1103515245u + 12345u;  // the next cut, from 1 to 256 bytes
    const std::size_t length = std::size_t{1} + (cut >> 16) % 256;
    failed = !decoder->Feed(body.substr(at, length), streamed);
    at += length;
  }
  if (failed || streamed.empty()) {
    Require(!whole, "what fails in pieces fails whole");
  } else {
    Require(whole && std::string_view(reinterpret_cast<const char*>(whole->data()),
                                      whole->size()) == streamed,
            "pieces decode to the whole body's bytes");
  }
  return 0;
}
