#include "http/messages/pf_object_wrapper.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "kit/kit_table.h"

namespace veq {
namespace {

const TKitFunctions& Kit() { return TKitTable::Functions(); }

// The kit's calls move at most 4 GiB - 1 bytes at a time.
constexpr std::uint64_t kMaxChunk = std::numeric_limits<std::uint32_t>::max();

// The whole stream appended to `bytes`.
void AppendWhole(PFStream* stream, std::string& bytes) {
  const std::size_t start = bytes.size();
  bytes.resize(start + Kit().PFStream_size(stream));
  if (bytes.size() == start) return;
  Kit().PFStream_seek(stream, 0, PF_SEEK_BEGIN);
  std::size_t done = start;
  while (done < bytes.size()) {
    const auto length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxChunk, bytes.size() - done));
    const std::uint32_t read = Kit().PFStream_read(stream, bytes.data() + done, length);
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
}

std::string ReadWhole(PFStream* stream) {
  std::string bytes;
  AppendWhole(stream, bytes);
  return bytes;
}

// The kit decodes a body by the Content-Encoding of its header block: without one there is
// nothing to unzip, and no copy of the object to make.
bool NamesContentEncoding(std::string_view block) {
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsIgnoreAsciiCase(TStringUtils::Trim(line.substr(0, colon)), "content-encoding")) {
      return true;
    }
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return false;
}

constexpr std::size_t kHeadRoom = 256;

struct TObjectRelease {
  void operator()(PFObject* object) const { Kit().PFObject_release(object); }
};

}  // namespace

TPFObjectWrapper::TPFObjectWrapper(PFObject* object) : object_(object) {
  Kit().PFObject_addRef(object_);
  type_ = Kit().PFObject_getType(object_);
}

TPFObjectWrapper::TPFObjectWrapper(PFObject* object, TAdopt) : object_(object) {
  if (object_ == nullptr) throw CustomVeqException("The kit could not create an object");
  type_ = Kit().PFObject_getType(object_);
}

TPFObjectWrapper::~TPFObjectWrapper() { Kit().PFObject_release(object_); }

std::string TPFObjectWrapper::ReadStream(int index, bool unzip, bool& unzipped) const {
  unzipped = false;
  PFStream* stream = Kit().PFObject_getStream(object_, index);
  if (stream == nullptr) return {};
  if (!unzip) return ReadWhole(stream);
  // The kit decompresses in place: on a copy, so the object stays as it came.
  const std::unique_ptr<PFObject, TObjectRelease> clone(Kit().PFObject_clone(object_));
  if (clone != nullptr && Kit().pfc_unzipStream(clone.get(), index)) {
    unzipped = true;
    return ReadWhole(Kit().PFObject_getStream(clone.get(), index));
  }
  return ReadWhole(stream);
}

std::string TPFObjectWrapper::GetStreamContent(int index, bool unzip) const {
  bool unzipped = false;
  return ReadStream(index, unzip, unzipped);
}

std::string TPFObjectWrapper::GetStreamContent(int index, const TEncoding& encoding,
                                               bool unzip) const {
  std::optional<std::string> text = encoding.Decode(GetStreamContent(index, unzip));
  if (!text) {
    throw CustomVeqException("Stream " + std::to_string(index) + " is no " + encoding.Name() +
                             " text");
  }
  return std::move(*text);
}

void TPFObjectWrapper::SetStreamContent(int index, std::string_view bytes) {
  PFStream* stream = Kit().PFObject_getStream(object_, index);
  if (stream == nullptr) return;
  Kit().PFStream_reset(stream);
  if (bytes.empty()) return;
  while (!bytes.empty()) {
    const auto length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxChunk, bytes.size()));
    const std::uint32_t written = Kit().PFStream_write(stream, bytes.data(), length);
    if (written == 0)
      throw CustomVeqException("The kit could not write stream " + std::to_string(index));
    bytes.remove_prefix(written);
  }
  Kit().PFStream_setEndOfStream(stream);
}

void TPFObjectWrapper::SetStreamContent(int index, std::string_view text,
                                        const TEncoding& encoding) {
  const std::optional<std::string> bytes = encoding.Encode(text);
  if (!bytes) {
    throw CustomVeqException("The text of stream " + std::to_string(index) +
                             " cannot be written in " + encoding.Name());
  }
  SetStreamContent(index, *bytes);
}

std::int64_t TPFObjectWrapper::GetStreamSize(int index) const {
  PFStream* stream = Kit().PFObject_getStream(object_, index);
  return stream != nullptr ? static_cast<std::int64_t>(Kit().PFStream_size(stream)) : -1;
}

void TPFObjectWrapper::Post(std::int64_t connectionId) {
  Kit().pfc_postObject(static_cast<ENDPOINT_ID>(connectionId), object_);
}

TPFSSLObjectWrapper::TPFSSLObjectWrapper(PFObject* object) : TPFObjectWrapper(object) {
  tlsHostname_ =
      TStringUtils::Trim(GetStreamContent(PF_TLS_STREAM_HOST, TEncoding::HeaderLatin1(), false));
}

TPFHTTPObjectWrapper::TPFHTTPObjectWrapper(PFObject* object, bool isPartialData)
    : TPFObjectWrapper(object), isPartialData_(isPartialData) {
  ReadHead();
}

TPFHTTPObjectWrapper::TPFHTTPObjectWrapper(int objectType)
    : TPFObjectWrapper(Kit().PFObject_create(objectType, PF_HTTP_STREAM_COUNT), TAdopt{}) {
  ReadHead();
}

void TPFHTTPObjectWrapper::ReadHead() {
  const int type = GetType();
  isHTTPv2_ = type == PF_OBJECT_HTTP2_REQUEST || type == PF_OBJECT_HTTP2_RESPONSE;
  isRequest_ = type == PF_OBJECT_HTTP_REQUEST || type == PF_OBJECT_HTTP2_REQUEST;
  // Both streams in one buffer of their joint size and room for the lines a filter adds: one
  // allocation per head, edited headers included.
  std::uint64_t size = 0;
  for (const int index : {PF_HTTP_STREAM_STATUS, PF_HTTP_STREAM_HEADERS}) {
    if (PFStream* stream = Kit().PFObject_getStream(Object(), index)) {
      size += Kit().PFStream_size(stream);
    }
  }
  head_.clear();
  head_.reserve(size + kHeadRoom);
  AppendHeadText(PF_HTTP_STREAM_STATUS, head_);
  statusSize_ = head_.size();
  AppendHeadText(PF_HTTP_STREAM_HEADERS, head_);
}

void TPFHTTPObjectWrapper::AppendHeadText(int index, std::string& text) const {
  PFStream* stream = Kit().PFObject_getStream(Object(), index);
  if (stream == nullptr) return;
  const std::size_t start = text.size();
  AppendWhole(stream, text);
  // ISO-8859-1 text; ASCII, as nearly every head is, reads as itself.
  const std::string_view bytes = std::string_view(text).substr(start);
  if (AsciiPrefixLength(bytes) == bytes.size()) return;
  const std::string decoded = DecodeLatin1(bytes);
  text.resize(start);
  text += decoded;
}

void TPFHTTPObjectWrapper::WriteHeadText(int index, std::string_view text) {
  if (AsciiPrefixLength(text) == text.size()) {
    SetStreamContent(index, text);
  } else {
    SetStreamContent(index, text, TEncoding::HeaderLatin1());
  }
}

void TPFHTTPObjectWrapper::SetStatus(std::string_view value) {
  if (value == GetStatus()) return;
  WriteHeadText(PF_HTTP_STREAM_STATUS, value);
  head_.replace(0, statusSize_, value);
  statusSize_ = value.size();
}

void TPFHTTPObjectWrapper::SetHeaders(std::string_view value) {
  if (value == GetHeaders()) return;
  WriteHeadText(PF_HTTP_STREAM_HEADERS, value);
  head_.replace(statusSize_, std::string::npos, value);
}

std::string TPFHTTPObjectWrapper::GetContentBytes() {
  bool unzipped = false;
  std::string bytes =
      ReadStream(PF_HTTP_STREAM_BODY, decompress_ && NamesContentEncoding(GetHeaders()), unzipped);
  // The kit's answer, not a comparison of sizes: a body may decompress to its own length.
  if (decompress_) decompressOK_ = unzipped;
  return bytes;
}

void TPFHTTPObjectWrapper::SetContentBytes(std::string_view bytes) {
  SetStreamContent(PF_HTTP_STREAM_BODY, bytes);
}

const std::string& TPFHTTPObjectWrapper::ContentBuffer() {
  cachedContentBytes_ = GetStreamContent(PF_HTTP_STREAM_BODY, false);
  return cachedContentBytes_;
}

void TPFHTTPObjectWrapper::UpdateContent(const char* buffer, std::int64_t size) {
  if (buffer == nullptr || size <= 0) {
    SetContentBytes({});
    return;
  }
  SetContentBytes(std::string_view(buffer, static_cast<std::size_t>(size)));
}

}  // namespace veq
