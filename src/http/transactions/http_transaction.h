#pragma once
// One request paired with its response on one intercepted connection (and, for HTTP/2, one
// stream), with its state, its filter context and the editor of a body that streams. The
// adapters create it when a request arrives, find it for the response and drop it when the
// exchange ends, fails or goes idle; the filtering steps read the request's URL, status, request
// type and source domain from it. Kit threads share it: everything that changes after creation
// is read and written under its lock, and time comes from an injectable clock (only whole
// seconds count).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/stream_editor.h"
#include "kit/abi/veqkit.h"
#include "rules/url/request_type.h"

namespace veq {

enum class TTransactionState {
  tsNew,
  tsRequestSent,
  tsResponseReceived,
  tsCompleted,
  tsTimeout,
  tsError,
};

using TTransactionTime = std::chrono::system_clock::time_point;
// The clock of transactions; an empty one is the system clock.
using TTransactionClock = std::function<TTransactionTime()>;

class IHttpTransaction {
 public:
  virtual ~IHttpTransaction() = default;

  // Another message than the current request first resets the response, context, stream editor
  // and state.
  virtual void SetRequest(IHttpMessagePtr request) = 0;
  virtual bool HasRequest() const = 0;
  virtual IHttpMessagePtr GetRequest() const = 0;
  // With a request set, the response takes the request's URL, method and request type.
  virtual void SetResponse(IHttpMessagePtr response) = 0;
  virtual bool HasResponse() const = 0;
  virtual IHttpMessagePtr GetResponse() const = 0;
  virtual void MarkRequestSent() = 0;
  virtual void MarkResponseReceived() = 0;
  virtual void MarkCompleted() = 0;
  virtual void MarkError() = 0;
  virtual void MarkStreamActivity() = 0;
  // More whole seconds than `seconds` since the last activity.
  virtual bool HasTimedOut(std::int64_t seconds) const = 0;
  virtual TTransactionState GetState() const = 0;
  virtual std::int64_t GetConnectionId() const = 0;
  virtual int GetStreamId() const = 0;
  virtual TTransactionTime GetCreatedTime() const = 0;
  virtual bool GetIsHttp2() const = 0;
  virtual std::int64_t GetAgeSeconds() const = 0;
  // Completed or failed.
  virtual bool IsFinished() const = 0;
  // The request's URL, method and host; empty without a request.
  virtual std::string GetURL() const = 0;
  virtual std::string GetMethod() const = 0;
  virtual std::string GetHost() const = 0;
  // The response's status code; 0 without a response or when it does not read as a number.
  virtual int GetStatusCode() const = 0;
  virtual bool IsDocumentRequest() const = 0;
  // The page the request comes from: a document's own host, else the host of its Referer or
  // Origin, without a leading "www."; empty when none is known.
  virtual std::string GetSourceDomain() const = 0;
  // The response's request type, else the request's; NotSet with neither.
  virtual TRequestType GetRequestType() const = 0;
  virtual void SetContext(IFilterContextPtr context) = 0;
  virtual IFilterContextPtr GetContext() const = 0;
  virtual bool GetIsSecure() const = 0;
  virtual void SetIsSecure(bool value) = 0;
  virtual std::string GetAppFilename() const = 0;
  virtual void SetAppFilename(std::string_view value) = 0;
  // The user of the socket that sent the request, as the kit took it when it accepted the
  // connection; NF_NO_USER when unknown.
  virtual std::uint32_t GetUserId() const = 0;
  virtual void SetUserId(std::uint32_t value) = 0;
  virtual IStreamEditorPtr GetStreamEditor() const = 0;
  // Also counts as activity.
  virtual void SetStreamEditor(IStreamEditorPtr editor) = 0;
};

using IHttpTransactionPtr = std::shared_ptr<IHttpTransaction>;

class THttpTransaction final : public IHttpTransaction {
 public:
  // Stream 0 is HTTP/1; any other stream starts as HTTP/2.
  THttpTransaction(int streamId, std::int64_t connectionId, TTransactionClock clock = {});

  void SetRequest(IHttpMessagePtr request) override;
  bool HasRequest() const override;
  IHttpMessagePtr GetRequest() const override;
  void SetResponse(IHttpMessagePtr response) override;
  bool HasResponse() const override;
  IHttpMessagePtr GetResponse() const override;
  void MarkRequestSent() override { SetState(TTransactionState::tsRequestSent); }
  void MarkResponseReceived() override { SetState(TTransactionState::tsResponseReceived); }
  void MarkCompleted() override { SetState(TTransactionState::tsCompleted); }
  void MarkError() override { SetState(TTransactionState::tsError); }
  void MarkStreamActivity() override;
  bool HasTimedOut(std::int64_t seconds) const override;
  TTransactionState GetState() const override;
  std::int64_t GetConnectionId() const override { return connectionId_; }
  int GetStreamId() const override { return streamId_; }
  TTransactionTime GetCreatedTime() const override { return createdTime_; }
  bool GetIsHttp2() const override;
  std::int64_t GetAgeSeconds() const override;
  bool IsFinished() const override;
  std::string GetURL() const override;
  std::string GetMethod() const override;
  std::string GetHost() const override;
  int GetStatusCode() const override;
  bool IsDocumentRequest() const override;
  std::string GetSourceDomain() const override;
  TRequestType GetRequestType() const override;
  void SetContext(IFilterContextPtr context) override;
  IFilterContextPtr GetContext() const override;
  bool GetIsSecure() const override;
  void SetIsSecure(bool value) override;
  std::string GetAppFilename() const override;
  void SetAppFilename(std::string_view value) override;
  std::uint32_t GetUserId() const override;
  void SetUserId(std::uint32_t value) override;
  IStreamEditorPtr GetStreamEditor() const override;
  void SetStreamEditor(IStreamEditorPtr editor) override;

 private:
  TTransactionTime Now() const { return clock_ ? clock_() : std::chrono::system_clock::now(); }
  void SetState(TTransactionState state);
  TRequestType RequestTypeLocked() const;

  const TTransactionClock clock_;
  const std::int64_t connectionId_;
  const int streamId_;
  const TTransactionTime createdTime_;

  mutable std::mutex lock_;
  IHttpMessagePtr request_;
  IHttpMessagePtr response_;
  TTransactionState state_ = TTransactionState::tsNew;
  bool isHttp2_;
  IFilterContextPtr context_;
  bool isSecure_ = false;
  std::string appFilename_;
  std::uint32_t userId_ = NF_NO_USER;
  IStreamEditorPtr streamEditor_;
  TTransactionTime lastActivity_;
};

}  // namespace veq
