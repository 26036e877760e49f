#include "http/transactions/http_transaction.h"

#include <charconv>
#include <utility>

#include "http/filtering/filter_block_counter.h"
#include "http/utils/http_utils.h"

namespace veq {
namespace {

std::int64_t WholeSecondsBetween(TTransactionTime from, TTransactionTime to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// The whole text as a decimal number; 0 when it is none.
int StatusNumber(std::string_view text) {
  int code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  return error == std::errc() && end == text.data() + text.size() ? code : 0;
}

}  // namespace

THttpTransaction::THttpTransaction(int streamId, std::int64_t connectionId, TTransactionClock clock)
    : clock_(std::move(clock)),
      connectionId_(connectionId),
      streamId_(streamId),
      createdTime_(Now()),
      isHttp2_(streamId > 0),
      lastActivity_(createdTime_) {}

// Editors and contexts that a call replaces are released after the lock: an editor holds its
// transaction and may call back into it while it winds down.
void THttpTransaction::SetRequest(IHttpMessagePtr request) {
  IStreamEditorPtr droppedEditor;
  IFilterContextPtr droppedContext;
  std::lock_guard guard(lock_);
  if (request_ && request_ != request) {
    response_.reset();
    droppedContext = std::exchange(context_, nullptr);
    droppedEditor = std::exchange(streamEditor_, nullptr);
    state_ = TTransactionState::tsNew;
  }
  request_ = std::move(request);
  if (request_) isHttp2_ = request_->IsHttp2();
}

bool THttpTransaction::HasRequest() const {
  std::lock_guard guard(lock_);
  return request_ != nullptr;
}

IHttpMessagePtr THttpTransaction::GetRequest() const {
  std::lock_guard guard(lock_);
  return request_;
}

void THttpTransaction::SetResponse(IHttpMessagePtr response) {
  std::lock_guard guard(lock_);
  response_ = std::move(response);
  if (response_ && request_) {
    response_->ShareURL(request_);
    response_->SetMethod(request_->GetMethod());
    // As the request was typed (a frame load typed by its page stays a frame); a request that
    // was not is typed from its headers now.
    const TRequestType type = request_->GetRequestType();
    response_->SetRequestType(
        type == TRequestType::NotSet ? request_->DetermineRequestType(request_.get()) : type);
  }
}

bool THttpTransaction::HasResponse() const {
  std::lock_guard guard(lock_);
  return response_ != nullptr;
}

IHttpMessagePtr THttpTransaction::GetResponse() const {
  std::lock_guard guard(lock_);
  return response_;
}

void THttpTransaction::SetState(TTransactionState state) {
  std::lock_guard guard(lock_);
  state_ = state;
}

void THttpTransaction::MarkStreamActivity() {
  const TTransactionTime now = Now();
  std::lock_guard guard(lock_);
  lastActivity_ = now;
}

bool THttpTransaction::HasTimedOut(std::int64_t seconds) const {
  const TTransactionTime now = Now();
  std::lock_guard guard(lock_);
  return WholeSecondsBetween(lastActivity_, now) > seconds;
}

TTransactionState THttpTransaction::GetState() const {
  std::lock_guard guard(lock_);
  return state_;
}

bool THttpTransaction::GetIsHttp2() const {
  std::lock_guard guard(lock_);
  return isHttp2_;
}

std::int64_t THttpTransaction::GetAgeSeconds() const {
  return WholeSecondsBetween(createdTime_, Now());
}

bool THttpTransaction::IsFinished() const {
  std::lock_guard guard(lock_);
  return state_ == TTransactionState::tsCompleted || state_ == TTransactionState::tsError;
}

std::string THttpTransaction::GetURL() const {
  std::lock_guard guard(lock_);
  return request_ ? request_->GetURL() : std::string();
}

std::string THttpTransaction::GetMethod() const {
  std::lock_guard guard(lock_);
  return request_ ? request_->GetMethod() : std::string();
}

std::string THttpTransaction::GetHost() const {
  std::lock_guard guard(lock_);
  return request_ ? std::string(request_->GetHost()) : std::string();
}

int THttpTransaction::GetStatusCode() const {
  std::lock_guard guard(lock_);
  if (!response_) return 0;
  if (response_->IsHttp2()) return StatusNumber(response_->GetHeaders()->GetH2Status());
  return THttpUtils::GetHTTP11StatusCode(response_->GetStatus());
}

bool THttpTransaction::IsDocumentRequest() const {
  std::lock_guard guard(lock_);
  if (!request_) return false;
  const TRequestType type = request_->GetRequestType();
  return type == TRequestType::Document || type == TRequestType::SubDocument;
}

TRequestType THttpTransaction::RequestTypeLocked() const {
  if (response_) return response_->GetRequestType();
  return request_ ? request_->GetRequestType() : TRequestType::NotSet;
}

std::string THttpTransaction::GetSourceDomain() const {
  std::lock_guard guard(lock_);
  if (!request_) return {};
  if (RequestTypeLocked() == TRequestType::Document) return BlockCounterSite(request_->GetURL());
  const IHTTPHeadersPtr headers = request_->GetHeaders();
  std::string page = headers->GetReferer();
  if (page.empty()) page = headers->GetOrigin();
  if (page.empty()) return {};
  return BlockCounterSite(page);
}

TRequestType THttpTransaction::GetRequestType() const {
  std::lock_guard guard(lock_);
  return RequestTypeLocked();
}

void THttpTransaction::SetContext(IFilterContextPtr context) {
  IFilterContextPtr dropped;
  std::lock_guard guard(lock_);
  dropped = std::exchange(context_, std::move(context));
}

IFilterContextPtr THttpTransaction::GetContext() const {
  std::lock_guard guard(lock_);
  return context_;
}

bool THttpTransaction::GetIsSecure() const {
  std::lock_guard guard(lock_);
  return isSecure_;
}

void THttpTransaction::SetIsSecure(bool value) {
  std::lock_guard guard(lock_);
  isSecure_ = value;
}

std::string THttpTransaction::GetAppFilename() const {
  std::lock_guard guard(lock_);
  return appFilename_;
}

void THttpTransaction::SetAppFilename(std::string_view value) {
  std::lock_guard guard(lock_);
  appFilename_ = value;
}

std::uint32_t THttpTransaction::GetUserId() const {
  std::lock_guard guard(lock_);
  return userId_;
}

void THttpTransaction::SetUserId(std::uint32_t value) {
  std::lock_guard guard(lock_);
  userId_ = value;
}

IStreamEditorPtr THttpTransaction::GetStreamEditor() const {
  std::lock_guard guard(lock_);
  return streamEditor_;
}

void THttpTransaction::SetStreamEditor(IStreamEditorPtr editor) {
  IStreamEditorPtr dropped;
  const TTransactionTime now = Now();
  std::lock_guard guard(lock_);
  dropped = std::exchange(streamEditor_, std::move(editor));
  lastActivity_ = now;
}

}  // namespace veq
