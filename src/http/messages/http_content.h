#pragma once
// The body of one HTTP message, held in memory: read once from the kit object (decompressed by
// the kit when it is text worth editing), read and replaced as bytes or as text in the body's
// character encoding, which comes from the Content-Type's charset or, for HTML without one, the
// <meta> tags of its first 1024 bytes, UTF-8 by default. Bytes are held in std::string.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/messages/pf_object_wrapper.h"
#include "http/utils/encoding.h"

namespace veq {

class IHttpContent {
 public:
  virtual ~IHttpContent() = default;

  virtual bool IsContentLoaded() const = 0;
  // A setter replaced the body.
  virtual bool IsModified() const = 0;
  // The kit decompressed the body when it was read from the object.
  virtual bool WasDecompressedOnLoad() const = 0;
  // The body decoded with GetContentEncoding; empty, with a warning, when it is not valid text
  // in that encoding.
  virtual std::string GetContentAsString() = 0;
  // Replaces the body by the text in GetContentEncoding. Raises CustomVeqException, the body
  // unchanged, when the text holds a character that encoding cannot write.
  virtual void SetContentAsString(std::string_view text) = 0;
  // The body; valid until it changes.
  virtual const std::string& GetContentAsBytes() const = 0;
  // The same bytes: the body is held as it was read.
  virtual const std::string& GetContentAsDecompressedBytes() const = 0;
  virtual void SetContentBytes(std::string_view bytes) = 0;
  // The content's own buffer, still owned by the content; writing it does not mark the body
  // modified.
  virtual std::string& GetContentStream() = 0;
  // Replaces the body by what the stream holds from its start (none: an empty body).
  virtual void SetContentStream(std::istream* stream) = 0;
  virtual std::int64_t GetContentLength() const = 0;
  // Worked out on first use and kept.
  virtual const TEncoding& GetContentEncoding() = 0;
  virtual void SetContentEncoding(const TEncoding& encoding) = 0;
  // The charset the Content-Type names; empty when it names none.
  virtual std::string GetEncodingName() const = 0;
};

using IHttpContentPtr = std::shared_ptr<IHttpContent>;

class THttpContent final : public IHttpContent {
 public:
  // Reads the body of the wrapped object, when one is given, asking the kit to decompress
  // inspectable application text. A failure drops the body with a warning.
  THttpContent(IPFHTTPObjectWrapper* httpWrapper, std::string contentType);

  bool IsContentLoaded() const override { return contentLoaded_; }
  bool IsModified() const override { return modified_; }
  bool WasDecompressedOnLoad() const override { return decompressedOnLoad_; }
  std::string GetContentAsString() override;
  void SetContentAsString(std::string_view text) override;
  const std::string& GetContentAsBytes() const override { return content_; }
  const std::string& GetContentAsDecompressedBytes() const override { return content_; }
  void SetContentBytes(std::string_view bytes) override;
  std::string& GetContentStream() override { return content_; }
  void SetContentStream(std::istream* stream) override;
  std::int64_t GetContentLength() const override {
    return static_cast<std::int64_t>(content_.size());
  }
  const TEncoding& GetContentEncoding() override;
  void SetContentEncoding(const TEncoding& encoding) override { encoding_ = encoding; }
  std::string GetEncodingName() const override;

 private:
  std::string content_;
  bool contentLoaded_ = true;
  bool modified_ = false;
  bool decompressedOnLoad_ = false;
  std::string contentType_;
  std::optional<TEncoding> encoding_;
};

}  // namespace veq
