// Content-Type values of responses and meta contents: the charset they name, the encoding it
// resolves to and the kind of content. A named charset has no outer blank and no control
// character but tab; values a browser skips ("*/*", one that is no MIME type) before the others
// change nothing; a meta's charset is a piece of its content, and the charset of a body's meta
// tags a piece of the body. What the encoding decodes is UTF-8 and writes back to bytes that
// decode to the same text. Input: the Content-Type value (or a meta's content), NUL, a body.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "fuzz/fuzz_input.h"
#include "http/utils/encoding_utils.h"
#include "http/utils/mime_utils.h"

namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  using fuzz::Require;
  const auto input = fuzz::SplitInput(data, size, 2);
  const std::string_view contentType = input[0];
  const std::string_view body = input[1];

  const std::string charset = TEncodingUtils::GetCharsetFromContentType(contentType);
  Require(std::none_of(charset.begin(), charset.end(),
                       [](char c) { return c != '\t' && (c == '\x7F' || IsControl(c)); }),
          "no control character in a charset but tab");
  Require(charset.empty() || (!IsBlank(charset.front()) && !IsBlank(charset.back())),
          "a trimmed charset");
  for (const std::string_view skipped : {"*/*, ", "nonsense, ", ", "}) {
    Require(TEncodingUtils::GetCharsetFromContentType(std::string(skipped) +
                                                      std::string(contentType)) == charset,
            "a value before the others that is no MIME type changes nothing");
  }
  const std::string metaCharset = TEncodingUtils::GetCharsetFromMetaContent(contentType);
  Require(contentType.find(metaCharset) != std::string_view::npos, "a meta's charset is in it");
  Require(metaCharset.empty() || (!IsBlank(metaCharset.front()) && !IsBlank(metaCharset.back())),
          "a trimmed meta charset");
  const std::string pageCharset = TEncodingUtils::GetCharsetFromMetaTags(body);
  Require(pageCharset.empty() || pageCharset == "utf-8" || pageCharset == "windows-1252" ||
              AsciiLowerCase(body).find(pageCharset) != std::string::npos,
          "a page's charset is in its meta tags");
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
