#pragma once
// The filter's view of one HTTP request or response as the kit delivered it: the first line,
// the parsed header list, the body in memory, the URL with its parts, the method and request
// type, and whether it is HTTP/2, partial or secure. Everything that filters traffic reads and
// edits messages through IHttpMessage; Post writes the edits back into the kit object and hands
// it to the kit. A message is filtered by one kit thread at a time and takes no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/headers/http_headers.h"
#include "http/messages/http_content.h"
#include "http/messages/pf_object_wrapper.h"
#include "rules/url/request_type.h"

namespace veq {

class IHttpMessage {
 public:
  virtual ~IHttpMessage() = default;

  virtual IHTTPHeadersPtr GetHeaders() const = 0;
  virtual IHttpContentPtr GetContent() const = 0;
  // A body of at least one byte.
  virtual bool HasContent() const = 0;
  virtual std::string GetHttpVersion() const = 0;  // "2.0" or "1.1"
  virtual bool IsHttp2() const = 0;
  // The first line (for HTTP/2 the kit's stream-id line); valid until the message changes.
  virtual std::string_view GetStatus() const = 0;
  // Writes the edits into the object and, unless the message is partial, posts it for the
  // connection (`connectionId`, else the message's own; neither above 0: not posted). False,
  // with a warning, on a failure.
  virtual bool Post(std::int64_t connectionId, IPFHTTPObjectWrapper& httpWrapper) = 0;
  virtual TRequestType GetRequestType() const = 0;
  // The request type from the Sec-Fetch-Dest, the other request headers, the content type and
  // the URL's extension; the headers of `requestMessage` when one is given, else this message's.
  virtual TRequestType DetermineRequestType(const IHttpMessage* requestMessage) const = 0;
  virtual void SetRequestType(TRequestType type) = 0;
  virtual const std::string& GetMethod() const = 0;
  // Stores the text only.
  virtual void SetMethod(std::string_view method) = 0;
  // Valid until the URL changes.
  virtual const std::string& GetURL() const = 0;
  // The URL with its parts; a request's Host or ":authority" and ":path", and its request
  // target, follow (the fragment stays in the URL only).
  virtual void SetURL(std::string_view url) = 0;
  // The URL and its parts of `other`, read from it (no copy, no parse; its later changes show
  // here too) until this message's URL is set. Headers and first line stay as they are.
  virtual void ShareURL(const std::shared_ptr<const IHttpMessage>& other) = 0;
  virtual bool IsRequest() const = 0;
  virtual bool IsResponse() const = 0;
  virtual bool IsDocument() const = 0;  // Document or SubDocument
  virtual bool IsPartial() const = 0;
  virtual std::int64_t GetConnectionId() const = 0;
  // The HTTP/2 stream number from the first line, read once; 0 when there is none.
  virtual int GetHttp2StreamId() = 0;
  // The URL's parts; valid until the URL changes.
  virtual std::string_view GetHost() const = 0;
  virtual std::string_view GetPath() const = 0;
  virtual std::string_view GetProtocol() const = 0;  // "http://" or "https://"
  virtual std::string GetHostWithoutWWW() const = 0;
};

using IHttpMessagePtr = std::shared_ptr<IHttpMessage>;

// Made by make_shared only: its headers and content are handed out as parts of it.
class THttpMessageWrapper final : public IHttpMessage,
                                  public std::enable_shared_from_this<THttpMessageWrapper> {
 public:
  // Reads the first line, headers and body of the wrapped object; a failure leaves the message
  // with an empty header list and a warning.
  THttpMessageWrapper(IPFHTTPObjectWrapper& httpWrapper, std::int64_t connectionId, bool isPartial,
                      bool isSecure);
  THttpMessageWrapper(const THttpMessageWrapper&) = delete;
  THttpMessageWrapper& operator=(const THttpMessageWrapper&) = delete;

  IHTTPHeadersPtr GetHeaders() const override { return {shared_from_this(), &headers_}; }
  IHttpContentPtr GetContent() const override { return {shared_from_this(), &*content_}; }
  bool HasContent() const override;
  std::string GetHttpVersion() const override { return isHttp2_ ? "2.0" : "1.1"; }
  bool IsHttp2() const override { return isHttp2_; }
  std::string_view GetStatus() const override { return headers_.FirstLine(); }
  bool Post(std::int64_t connectionId, IPFHTTPObjectWrapper& httpWrapper) override;
  TRequestType GetRequestType() const override { return requestType_; }
  TRequestType DetermineRequestType(const IHttpMessage* requestMessage) const override;
  void SetRequestType(TRequestType type) override { requestType_ = type; }
  const std::string& GetMethod() const override { return method_; }
  void SetMethod(std::string_view method) override { method_ = method; }
  const std::string& GetURL() const override;
  void SetURL(std::string_view url) override;
  void ShareURL(const std::shared_ptr<const IHttpMessage>& other) override;
  bool IsRequest() const override { return isRequest_; }
  bool IsResponse() const override { return !isRequest_; }
  bool IsDocument() const override;
  bool IsPartial() const override { return isPartial_; }
  std::int64_t GetConnectionId() const override { return connectionId_; }
  int GetHttp2StreamId() override;
  std::string_view GetHost() const override { return url_->Host(); }
  std::string_view GetPath() const override { return url_->Path(); }
  std::string_view GetProtocol() const override { return url_->Protocol(); }
  std::string GetHostWithoutWWW() const override;

 private:
  // The URL's parts one after the other in one buffer, and the URL as set where it is not just
  // them (a fragment, a scheme in capitals, an emptied URL).
  struct TUrl {
    std::string parts;
    std::size_t hostAt = 0;
    std::size_t pathAt = 0;
    std::optional<std::string> asSet;

    std::string_view Protocol() const { return std::string_view(parts).substr(0, hostAt); }
    std::string_view Host() const {
      return std::string_view(parts).substr(hostAt, pathAt - hostAt);
    }
    std::string_view Path() const { return std::string_view(parts).substr(pathAt); }
    // The URL as last set, or as read from the head: none without a host.
    std::string_view Stored() const;
    // The parts as given, a path without its leading slash given one (an empty one too with
    // `emptyPathIsRoot`); no text as set.
    void Assign(std::string_view protocol, std::string_view host, std::string_view path,
                bool emptyPathIsRoot);
  };

  void Load(IPFHTTPObjectWrapper& httpWrapper);
  // The message's own URL, for a change: a shared one is copied first.
  TUrl& OwnUrl();
  // The body of a partial HTTP/1 response changed length: its Content-Length follows.
  void AdjustContentLength(std::int64_t difference);

  // Held in the message itself rather than each on the heap; edited through GetHeaders and
  // GetContent, which the const accessors hand out. The headers' buffer holds the first line.
  mutable THTTPHeaders headers_;
  mutable std::optional<THttpContent> content_;
  bool isHttp2_ = false;
  bool isRequest_ = false;
  bool isPartial_ = false;
  std::int64_t connectionId_ = 0;
  TRequestType requestType_ = TRequestType::NotSet;
  std::string method_;
  TUrl ownUrl_;
  // ownUrl_, or the URL of the message that urlOwner_ keeps alive.
  const TUrl* url_ = &ownUrl_;
  std::shared_ptr<const void> urlOwner_;
  int streamId_ = 0;
  bool urlModified_ = false;
  bool isSecure_ = false;
};

// A message for an HTTP/1 or HTTP/2 request or response object, partial when the wrapper holds
// part of the body; null for an object of any other type, and, with a warning, on a failure.
IHttpMessagePtr CreateHttpMessageFromWrapper(bool isSecure, IPFHTTPObjectWrapper& httpWrapper,
                                             std::int64_t connectionId);

}  // namespace veq
