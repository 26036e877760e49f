/*
 * Builds the answer that stands in for a blocked or redirected message, keeping its fields and its
 * header list in step. The two Create functions fill a TBlockResponse through its setters and
 * return it ready to send, while the constructor supplies the headers they share.
 */
#include "http/messages/block_response.h"

namespace veq {

TBlockResponse::TBlockResponse() : headers_(std::make_shared<THTTPHeaders>()) {
  headers_->SetContentType(contentType_);
  headers_->SetAccessControlAllowOrigin("*");
  headers_->SetCrossOriginResourcePolicy("cross-origin");
  headers_->SetHeader("cache-control", "no-cache, no-store, must-revalidate", false);
  headers_->SetHeader("pragma", "no-cache", false);
  headers_->SetHeader("expires", "0", false);
}

void TBlockResponse::SetBlockReason(std::string_view reason) {
  blockReason_ = reason;
  // The length counts bytes, not characters: "é" in UTF-8 counts as 2.
  headers_->SetContentLength(std::to_string(blockReason_.size()));
}

void TBlockResponse::SetContentType(std::string_view contentType) {
  contentType_ = contentType;
  headers_->SetContentType(contentType_);
}

void TBlockResponse::SetContentBytes(std::string_view bytes) {
  contentBytes_ = bytes;
  // This and SetBlockReason write the same header, so the last one called decides the length. Set
  // the bytes after the reason when both are used.
  headers_->SetContentLength(std::to_string(contentBytes_.size()));
}

void TBlockResponse::SetHeader(std::string_view name, std::string_view value) {
  headers_->SetHeader(name, value, false);
}

std::string TBlockResponse::GetHeader(std::string_view name) const {
  std::string value;
  // The result is not checked: a missing name and an empty value both come back as an empty
  // string.
  headers_->TryGetValue(name, value);
  return value;
}

IBlockResponsePtr CreateBlockResponse(std::string_view reason, int httpCode,
                                      std::string_view contentType) {
  auto response = std::make_shared<TBlockResponse>();
  response->SetHTTPCode(httpCode);
  response->SetContentType(contentType);
  response->SetBlockReason(reason);
  return response;
}

IBlockResponsePtr CreateRedirectResponse(std::string_view location, bool permanent,
                                         std::optional<int> status) {
  auto response = std::make_shared<TBlockResponse>();
  // A given status wins over permanent: 307 with permanent true still sends 307.
  response->SetHTTPCode(status.value_or(permanent ? 301 : 302));
  response->SetBlockReason("");
  response->SetHeader("Location", location);
  // Names match without regard to case: this rewrites the length entry set just above.
  response->SetHeader("Content-Length", "0");
  return response;
}

}  // namespace veq
