#pragma once
// The wrappers of the kit's objects: the only code that touches an object's numbered byte
// streams. An HTTP object keeps its first line in stream 0, its header block in stream 1 and its
// body in stream 2; a TLS object keeps the host name in stream 0. The wrappers read the first
// line and header block once, as ISO-8859-1 text, convert between stream bytes and text, read
// the body with or without the kit's decompression (on a copy, so the object itself stays as it
// came), write changed parts back and post the object to the kit. They call the kit only
// through the kit table. Bytes are held in std::string.
//
// A wrapper holds one reference to its object and is used by the one thread filtering it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/utils/encoding.h"
#include "kit/abi/veqkit.h"

namespace veq {

class IPFObjectWrapper {
 public:
  virtual ~IPFObjectWrapper() = default;

  virtual int GetType() const = 0;
  // The whole stream; empty when there is none. With `unzip`, decompressed by the kit when it
  // can be, else as it is.
  virtual std::string GetStreamContent(int index, bool unzip) const = 0;
  // The bytes above decoded; raises CustomVeqException when they are not valid in the encoding.
  virtual std::string GetStreamContent(int index, const TEncoding& encoding, bool unzip) const = 0;
  // Replaces the stream's content; nothing when there is no such stream.
  virtual void SetStreamContent(int index, std::string_view bytes) = 0;
  // Encodes the text and replaces the stream's content; raises CustomVeqException, the stream
  // unchanged, when the text cannot be encoded.
  virtual void SetStreamContent(int index, std::string_view text, const TEncoding& encoding) = 0;
  // -1 when there is no such stream.
  virtual std::int64_t GetStreamSize(int index) const = 0;
  // Hands the object to the kit, to be sent on over that connection.
  virtual void Post(std::int64_t connectionId) = 0;
};

class IPFSSLObjectWrapper : public virtual IPFObjectWrapper {
 public:
  virtual const std::string& GetTlsHostname() const = 0;
};

class IPFHTTPObjectWrapper : public virtual IPFObjectWrapper {
 public:
  // Valid until the first line or the header block is set.
  virtual std::string_view GetStatus() const = 0;
  // A value equal to the cached text writes nothing; another rewrites stream 0.
  virtual void SetStatus(std::string_view value) = 0;
  // Valid until the first line or the header block is set.
  virtual std::string_view GetHeaders() const = 0;
  // A value equal to the cached text writes nothing; another rewrites stream 1.
  virtual void SetHeaders(std::string_view value) = 0;
  virtual std::int64_t GetContentSize() const = 0;  // -1 without a body stream
  // The body, decompressed when Decompress is set; then DecompressOK tells whether the kit
  // decompressed it.
  virtual std::string GetContentBytes() = 0;
  virtual void SetContentBytes(std::string_view bytes) = 0;
  virtual bool GetDecompress() const = 0;
  virtual void SetDecompress(bool value) = 0;
  virtual bool GetDecompressOK() const = 0;
  virtual bool GetIsHTTPv2() const = 0;
  virtual bool GetIsRequest() const = 0;
  virtual bool GetIsPartialData() const = 0;
  // Both the first line and the header block are non-empty.
  virtual bool IsValid() const = 0;
};

using IPFObjectWrapperPtr = std::shared_ptr<IPFObjectWrapper>;
using IPFSSLObjectWrapperPtr = std::shared_ptr<IPFSSLObjectWrapper>;
using IPFHTTPObjectWrapperPtr = std::shared_ptr<IPFHTTPObjectWrapper>;

class TPFObjectWrapper : public virtual IPFObjectWrapper {
 public:
  // Takes a reference to the object (released with the wrapper).
  explicit TPFObjectWrapper(PFObject* object);
  ~TPFObjectWrapper() override;
  TPFObjectWrapper(const TPFObjectWrapper&) = delete;
  TPFObjectWrapper& operator=(const TPFObjectWrapper&) = delete;

  int GetType() const override { return type_; }
  std::string GetStreamContent(int index, bool unzip) const override;
  std::string GetStreamContent(int index, const TEncoding& encoding, bool unzip) const override;
  void SetStreamContent(int index, std::string_view bytes) override;
  void SetStreamContent(int index, std::string_view text, const TEncoding& encoding) override;
  std::int64_t GetStreamSize(int index) const override;
  void Post(std::int64_t connectionId) override;

  PFObject* Object() const noexcept { return object_; }

 protected:
  // Adopts the reference the caller holds (a new object).
  struct TAdopt {};
  TPFObjectWrapper(PFObject* object, TAdopt);
  // The stream read as GetStreamContent does; `unzipped` tells whether the kit decompressed it.
  std::string ReadStream(int index, bool unzip, bool& unzipped) const;

 private:
  PFObject* object_;
  int type_;
};

class TPFSSLObjectWrapper final : public TPFObjectWrapper, public IPFSSLObjectWrapper {
 public:
  // The host name is stream 0 as text, trimmed of blanks and line breaks.
  explicit TPFSSLObjectWrapper(PFObject* object);
  const std::string& GetTlsHostname() const override { return tlsHostname_; }

 private:
  std::string tlsHostname_;
};

class TPFHTTPObjectWrapper final : public TPFObjectWrapper, public IPFHTTPObjectWrapper {
 public:
  // Wraps an object the kit delivered; `isPartialData` when only part of the body is there.
  TPFHTTPObjectWrapper(PFObject* object, bool isPartialData);
  // A new, empty object of that type with three streams (the carrier of a block response).
  explicit TPFHTTPObjectWrapper(int objectType);

  std::string_view GetStatus() const override {
    return std::string_view(head_).substr(0, statusSize_);
  }
  void SetStatus(std::string_view value) override;
  std::string_view GetHeaders() const override {
    return std::string_view(head_).substr(statusSize_);
  }
  void SetHeaders(std::string_view value) override;
  std::int64_t GetContentSize() const override { return GetStreamSize(PF_HTTP_STREAM_BODY); }
  std::string GetContentBytes() override;
  void SetContentBytes(std::string_view bytes) override;
  bool GetDecompress() const override { return decompress_; }
  void SetDecompress(bool value) override { decompress_ = value; }
  bool GetDecompressOK() const override { return decompressOK_; }
  bool GetIsHTTPv2() const override { return isHTTPv2_; }
  bool GetIsRequest() const override { return isRequest_; }
  bool GetIsPartialData() const override { return isPartialData_; }
  bool IsValid() const override { return statusSize_ > 0 && head_.size() > statusSize_; }

  bool HasContent() const { return GetContentSize() > 0; }
  // The raw body, kept until the next call.
  const std::string& ContentBuffer();
  // The first `size` bytes as the body; no buffer or a size of zero or less empties it.
  void UpdateContent(const char* buffer, std::int64_t size);

 private:
  void ReadHead();
  // A head stream as ISO-8859-1 text, appended to `text`, and written.
  void AppendHeadText(int index, std::string& text) const;
  void WriteHeadText(int index, std::string_view text);

  // The first line and the header block, one after the other in one buffer.
  std::string head_;
  std::size_t statusSize_ = 0;
  bool isHTTPv2_ = false;
  bool isRequest_ = false;
  bool isPartialData_ = false;
  bool decompress_ = false;
  bool decompressOK_ = false;
  std::string cachedContentBytes_;
};

}  // namespace veq
