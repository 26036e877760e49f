/*
 * Holds one message's body as raw bytes and converts it to and from text on request. The
 * constructor fills it from the wrapped object, and the setters replace it and mark it modified.
 * Both text methods go through GetContentEncoding, which settles the encoding once from the
 * content type or the body's first bytes.
 */
#include "http/messages/http_content.h"

#include <utility>

#include "foundation/exceptions.h"
#include "http/messages/message_log.h"
#include "http/utils/encoding_utils.h"
#include "http/utils/mime_utils.h"

namespace veq {
namespace {

constexpr std::size_t kMetaScanLength = 1024;
constexpr std::size_t kStreamBlock = 1048576;

}  // namespace

THttpContent::THttpContent(IPFHTTPObjectWrapper* httpWrapper, std::string contentType)
    : contentType_(std::move(contentType)) {
  if (httpWrapper == nullptr) return;
  try {
    const bool decompress = TMimeUtils::IsInspectableAppText(contentType_);
    // Asked for before the bytes are read, so that the read can return them decompressed; whether
    // that worked is asked only afterwards.
    if (decompress) httpWrapper->SetDecompress(true);
    content_ = httpWrapper->GetContentBytes();
    decompressedOnLoad_ = decompress && httpWrapper->GetDecompressOK();
  } catch (const std::exception& error) {
    THttpMessageLog::Warning("THttpContent.Create: dropping body " +
                             THttpMessageLog::Describe(error) + " contentType=" + contentType_);
    // The bytes may already be stored when a later call throws, so both fields are reset.
    // contentLoaded_ stays true even then.
    content_.clear();
    decompressedOnLoad_ = false;
  }
}

std::string THttpContent::GetContentAsString() {
  try {
    if (content_.empty()) return {};
    const TEncoding& encoding = GetContentEncoding();
    std::optional<std::string> text = encoding.Decode(content_);
    if (!text) throw CustomVeqException("The body is no valid " + encoding.Name() + " text");
    return std::move(*text);
  } catch (const std::exception& error) {
    THttpMessageLog::Warning(
        "THttpContent.GetContentAsString: returning empty " + THttpMessageLog::Describe(error) +
        " size=" + std::to_string(content_.size()) + " contentType=" + contentType_);
    return {};
  }
}

void THttpContent::SetContentAsString(std::string_view text) {
  // Taken before content_ changes, so an HTML body's charset is looked up in the old bytes, not in
  // the new text.
  const TEncoding& encoding = GetContentEncoding();
  std::optional<std::string> bytes = encoding.Encode(text);
  if (!bytes) throw CustomVeqException("The text cannot be written in " + encoding.Name());
  content_ = std::move(*bytes);
  contentLoaded_ = true;
  modified_ = true;
}

void THttpContent::SetContentBytes(std::string_view bytes) {
  content_.assign(bytes);
  contentLoaded_ = true;
  modified_ = true;
}

void THttpContent::SetContentStream(std::istream* stream) {
  content_.clear();
  if (stream != nullptr) {
    // A stream already read to its end carries fail bits that would make the seek fail.
    stream->clear();
    stream->seekg(0);
    std::string block(kStreamBlock, '\0');
    // A short last block fails the read but still has a count: 1,500,000 bytes come as 1,048,576,
    // then 451,424, then a count of 0 ends the loop.
    while (stream->read(block.data(), static_cast<std::streamsize>(block.size())) ||
           stream->gcount() > 0) {
      content_.append(block.data(), static_cast<std::size_t>(stream->gcount()));
    }
  }
  contentLoaded_ = true;
  modified_ = true;
}

const TEncoding& THttpContent::GetContentEncoding() {
  // Replacing the body does not clear this, so later calls keep the first answer until
  // SetContentEncoding changes it.
  if (encoding_) return *encoding_;
  if (contentType_.empty()) return encoding_.emplace(TEncoding::Utf8());
  std::string charset = TEncodingUtils::GetCharsetFromContentType(contentType_);
  if (charset.empty() && TMimeUtils::IsHtml(contentType_) && !content_.empty()) {
    charset = TEncodingUtils::GetCharsetFromMetaTags(
        std::string_view(content_).substr(0, kMetaScanLength));
  }
  bool isCreated = false;
  return encoding_.emplace(TEncodingUtils::GetEncoding(charset, TEncoding::Utf8(), isCreated));
}

std::string THttpContent::GetEncodingName() const {
  return TEncodingUtils::GetCharsetFromContentType(contentType_);
}

}  // namespace veq
