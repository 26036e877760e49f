// Content-Type values of responses: the charset they name, the encoding it resolves to and the
// kind of content. A named charset is clean (no quote, no ";", no outer blank), and what its
// encoding decodes is UTF-8 and writes back to bytes that decode to the same text. Input: the
// Content-Type value, NUL, a body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/text_encoding.h"
#include "fuzz/fuzz_input.h"
#include "http/utils/encoding_utils.h"
#include "http/utils/mime_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  using fuzz::Require;
  const auto input = fuzz::SplitInput(data, size, 2);
  const std::string_view contentType = input[0];
  const std::string_view body = input[1];

  const std::string charset = TEncodingUtils::GetCharsetFromContentType(contentType);
  Require(charset.find_first_of("\"';") == std::string::npos, "a charset without quotes or \";\"");
  Require(charset.empty() || (static_cast<unsigned char>(charset.front()) > ' ' &&
                              static_cast<unsigned char>(charset.back()) > ' '),
          "a trimmed charset");
  bool created = false;
  const TEncoding encoding =
      TEncodingUtils::GetEncodingContentType(contentType, TEncoding::Utf8(), created);
  Require(created || encoding == TEncoding::Utf8(), "an unknown charset gives the default");
  TEncodingUtils::IsSingleByteSupported(encoding);
  if (const std::optional<std::string> text = encoding.Decode(body)) {
    Require(IsValidUtf8(*text), "decoded text is UTF-8");
    if (const std::optional<std::string> bytes = encoding.Encode(*text)) {
      Require(encoding.Decode(*bytes) == text, "written text decodes to itself");
    }
  }

  TMimeUtils::IsDownloadable(contentType);
  TMimeUtils::IsInspectableAppText(contentType);
  TMimeUtils::IsHtml(contentType);
  TMimeUtils::IsMedia(contentType);
  TMimeUtils::IsHlsPlaylist(contentType);
  TMimeUtils::GetContentTypeFromMimeType(contentType);
  TMimeUtils::GetContentTypeFromAcceptHeader(contentType, "GET");
  TMimeUtils::GetContentTypeFromUrlPath(body);
  TMimeUtils::IsContentHtml(body);
  return 0;
}
