#pragma once
// The answer sent to the browser in place of a blocked or redirected request or response: a
// status code, a content type, a body and the header list it goes out with. The filter builds
// one and hands it back through its event; the filter adapter turns it into a kit object. The
// setters keep the list's Content-Type and Content-Length in step with what they store; the
// reason is the body when no content bytes are set.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/headers/http_headers.h"

namespace veq {

class IBlockResponse {
 public:
  virtual ~IBlockResponse() = default;

  virtual const std::string& GetBlockReason() const = 0;
  // Also sets the list's Content-Length to the reason's byte count.
  virtual void SetBlockReason(std::string_view reason) = 0;
  virtual int GetHTTPCode() const = 0;
  // Stores the code only.
  virtual void SetHTTPCode(int code) = 0;
  virtual const std::string& GetContentType() const = 0;
  // Also sets the list's Content-Type.
  virtual void SetContentType(std::string_view contentType) = 0;
  virtual const std::string& GetContentBytes() const = 0;
  // Also sets the list's Content-Length to the byte count.
  virtual void SetContentBytes(std::string_view bytes) = 0;
  // The list itself: callers edit it in place.
  virtual IHTTPHeadersPtr GetHeaders() const = 0;
  // Replaces the name's values where it stands, or adds it at the end.
  virtual void SetHeader(std::string_view name, std::string_view value) = 0;
  // The name's value; empty when it is not there.
  virtual std::string GetHeader(std::string_view name) const = 0;
};

using IBlockResponsePtr = std::shared_ptr<IBlockResponse>;

class TBlockResponse final : public IBlockResponse {
 public:
  // Code 500, "text/html", no body, and the headers every block response carries: content type,
  // open CORS and cross-origin resource policy, and no caching.
  TBlockResponse();

  const std::string& GetBlockReason() const override { return blockReason_; }
  void SetBlockReason(std::string_view reason) override;
  int GetHTTPCode() const override { return httpCode_; }
  void SetHTTPCode(int code) override { httpCode_ = code; }
  const std::string& GetContentType() const override { return contentType_; }
  void SetContentType(std::string_view contentType) override;
  const std::string& GetContentBytes() const override { return contentBytes_; }
  void SetContentBytes(std::string_view bytes) override;
  IHTTPHeadersPtr GetHeaders() const override { return headers_; }
  void SetHeader(std::string_view name, std::string_view value) override;
  std::string GetHeader(std::string_view name) const override;

 private:
  std::string blockReason_;
  int httpCode_ = 500;
  std::string contentType_ = "text/html";
  std::string contentBytes_;
  IHTTPHeadersPtr headers_;
};

// A block response with the code, then the content type, then the reason set, in that order.
IBlockResponsePtr CreateBlockResponse(std::string_view reason, int httpCode,
                                      std::string_view contentType);

// A redirect to `location` without a body: code 301 when permanent, else 302, unless `status`
// names another (a 307 keeps the method and body of the request).
IBlockResponsePtr CreateRedirectResponse(std::string_view location, bool permanent,
                                         std::optional<int> status = std::nullopt);

}  // namespace veq
