#pragma once
// The hosts that bind the request filter, the response executor and the advanced rules to the
// core's components through ICoreServices, one per transaction event, dropped when the event
// returns; and RunAdvancedRules, the way in to the advanced rules for both sides.

#include <cstdint>
#include <memory>

#include "http/advanced/advanced_rules.h"
#include "http/filtering/filter_match.h"
#include "http/filtering/request_filter.h"
#include "http/filtering/response_executor.h"
#include "http/messages/block_response.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/http_transaction.h"

namespace veq {

class ICoreServices;

// The core must outlive the host.
class TServiceRequestFilterHost final : public IRequestFilterHost {
 public:
  TServiceRequestFilterHost(ICoreServices& core, IHttpTransactionPtr transaction,
                            IHttpMessagePtr request, IFilterContextPtr context);

  bool IsHostTrusted() override;
  bool RedeemProceedTicket(std::string_view url, std::string_view ticket) override;
  bool IsAllowlisted() override;
  IFilterMatchPtr GetMatch() override;
  IBlockResponsePtr GetMatchBlockResponse(const IFilterMatchPtr& match) override;
  bool ApplyPrivacyEdits(const IFilterMatchPtr& match) override;
  IBlockResponsePtr ApplyAdvancedRules(const IFilterMatchPtr& match) override;
  void ReportBlocked(const IBlockResponsePtr& blockResponse, const IFilterMatchPtr& match) override;

 private:
  ICoreServices& core_;
  const IHttpTransactionPtr transaction_;
  const IHttpMessagePtr request_;
  const IFilterContextPtr context_;
};

class TServiceResponseExecutorHost final : public IResponseExecutorHost {
 public:
  TServiceResponseExecutorHost(ICoreServices& core, IHttpTransactionPtr transaction,
                               IHttpMessagePtr response, IFilterContextPtr context,
                               IFilterMatchPtr match);

  IBlockResponsePtr GetHeaderBlockResponse(const INetworkRulePtr& rule) override;
  void ApplyAdvancedRules(int& cspValueCount, IBlockResponsePtr& block) override;
  bool HasHtmlFilter() override;
  bool EditBufferedHtml() override;
  IStreamEditorPtr StartStreamedHtmlEdit() override;
  void ApplyDocumentHeaders(int cspValueCount) override;
  void ApplyNotModifiedCsp(int cspValueCount) override;
  void SetStreamEditor(IStreamEditorPtr editor) override;
  void LogPassedUnedited(std::int64_t held) override;
  void Report(const IBlockResponsePtr& blockResponse, const INetworkRulePtr& rule) override;

 private:
  ICoreServices& core_;
  const IHttpTransactionPtr transaction_;
  const IHttpMessagePtr response_;
  const IFilterContextPtr context_;
  const IFilterMatchPtr match_;
};

class TServiceAdvancedRulesHost final : public IAdvancedRulesHost {
 public:
  TServiceAdvancedRulesHost(ICoreServices& core, IHttpTransactionPtr transaction);

  void CountBlock() override;
  void CountRule(int filterListId) override;
  void LogWarning(std::string_view message) override;
  std::string GetTransactionURL() override;

 private:
  ICoreServices& core_;
  const IHttpTransactionPtr transaction_;
};

// The advanced rules of the message; nothing (no answer, count 0) on an allow-listed or
// ignored page. `context` may be null.
void RunAdvancedRules(ICoreServices& core, const IHttpMessagePtr& message,
                      const IHttpTransactionPtr& transaction, const IFilterMatchPtr& match,
                      IBlockResponsePtr& blockResponse, int& cspValueCount,
                      const IFilterContextPtr& context);

}  // namespace veq
