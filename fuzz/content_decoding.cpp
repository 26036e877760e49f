// Bodies decoded by their Content-Encoding lines (a list of codings): decoded whole or streamed in
// pieces cut anywhere, a body gives the same bytes, or fails both ways; no step decodes more than
// it is asked for, and nothing decodes whole past the cap. Input: one byte that chooses the cuts,
// the response's header block, NUL, the body.

#include "kit/objects/content_decoding.h"

#include <algorithm>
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

  const std::optional<std::string> whole = DecodeContent(coding, body);
  const auto decoder = TContentDecoder::For(coding);
  const std::vector<std::string> codings = CodingsOf(coding);
  const bool known = std::all_of(codings.begin(), codings.end(), [](const std::string& name) {
    return name == "gzip" || name == "x-gzip" || name == "deflate" || name == "br" ||
           name == "zstd";
  });
  Require((decoder != nullptr) == (known && !codings.empty() && codings.size() <= kMaxCodings),
          "a decoder for a list of at most kMaxCodings known codings");
  if (decoder == nullptr) {
    Require(!whole, "no other coding decodes");
    return 0;
  }
  // Streamed as the protocol layer does: a piece in, then steps of at most kDecodeStep out while
  // the decoder has more, never past the cap of a body buffered whole.
  std::string streamed;
  bool failed = false;
  const auto drain = [&] {
    while (!failed && streamed.size() <= kMaxDecodedBody && decoder->Pending()) {
      const std::size_t before = streamed.size();
      const std::size_t backlog = decoder->Backlog();
      failed = !decoder->Decode(streamed, kDecodeStep);
      Require(streamed.size() - before <= kDecodeStep, "a step decodes at most what it is asked");
      if (streamed.size() == before && decoder->Backlog() == backlog) break;
    }
  };
  for (std::size_t at = 0; at < body.size() && !failed;) {
    cut = cut * 1103515245u + 12345u;  // the next cut, from 1 to 256 bytes
    const std::size_t length = std::size_t{1} + (cut >> 16) % 256;
    decoder->Feed(body.substr(at, length));
    drain();
    at += length;
  }
  drain();
  if (whole) Require(whole->size() <= kMaxDecodedBody, "nothing decodes whole past the cap");
  if (failed || streamed.empty()) {
    Require(!whole, "what fails in pieces fails whole");
  } else if (streamed.size() > kMaxDecodedBody) {
    Require(!whole, "a body past the cap stays coded");
  } else {
    Require(whole && *whole == streamed, "pieces decode to the whole body's bytes");
  }
  return 0;
}
