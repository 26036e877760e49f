/*
 * Turns each call of the host interfaces into a call of a core component or a free function,
 * filling in the transaction, message, context and match it was built with. The filtering code
 * thus works without naming the core. Both the request and the response side reach the advanced
 * rules through RunAdvancedRules, which sets up a TServiceAdvancedRulesHost of its own for each
 * run. The hosts keep no results: what a method finds goes back to the caller, into the
 * transaction or to the core.
 */
#include "http/filtering/service_hosts.h"

#include <string>

#include "engine/user/whitelist.h"
#include "http/filtering/block_responses.h"
#include "http/filtering/core_services.h"
#include "http/filtering/document_headers.h"
#include "http/filtering/filter_block_counter.h"
#include "http/filtering/page_secrets.h"
#include "http/html/html_editing.h"
#include "http/html/html_filter.h"
#include "http/privacy/ghost.h"

namespace veq {

// The methods dereference `transaction` and `request` without a test, so neither may be null. The
// match is not held here: GetMatch returns it and the caller hands it back to the later methods.
TServiceRequestFilterHost::TServiceRequestFilterHost(ICoreServices& core,
                                                     IHttpTransactionPtr transaction,
                                                     IHttpMessagePtr request,
                                                     IFilterContextPtr context)
    : core_(core),
      transaction_(std::move(transaction)),
      request_(std::move(request)),
      context_(std::move(context)) {}

bool TServiceRequestFilterHost::IsHostTrusted() {
  return IsTransactionHostTrusted(core_, *transaction_, *request_);
}

bool TServiceRequestFilterHost::RedeemProceedTicket(std::string_view url, std::string_view ticket) {
  return core_.PageSecrets().RedeemProceedTicket(url, ticket);
}

bool TServiceRequestFilterHost::IsAllowlisted() {
  // The site looked up is the transaction's source domain, not the host the request goes to.
  return core_.Whitelist().ContainsSite(transaction_->GetSourceDomain());
}

IFilterMatchPtr TServiceRequestFilterHost::GetMatch() {
  return MatchTransaction(core_.Engine(), request_.get(), transaction_.get());
}

IBlockResponsePtr TServiceRequestFilterHost::GetMatchBlockResponse(const IFilterMatchPtr& match) {
  // The null says that no `$header` rule is involved, so the response is made for the match's
  // basic rule.
  return CreateCountedBlockResponse(core_, *request_, *transaction_, match, nullptr);
}

bool TServiceRequestFilterHost::ApplyPrivacyEdits(const IFilterMatchPtr& match) {
  return ApplyGhostToRequest(core_, *request_, context_, match);
}

// Null when no rule answers in place of the request, and also when the context is allow-listed or
// ignored.
IBlockResponsePtr TServiceRequestFilterHost::ApplyAdvancedRules(const IFilterMatchPtr& match) {
  IBlockResponsePtr blockResponse;
  int cspValueCount = 0;  // requests carry no policies
  RunAdvancedRules(core_, request_, transaction_, match, blockResponse, cspValueCount, context_);
  return blockResponse;
}

void TServiceRequestFilterHost::ReportBlocked(const IBlockResponsePtr& blockResponse,
                                              const IFilterMatchPtr& match) {
  // The null stands where the response side passes a single rule; here the match alone tells what
  // blocked.
  core_.ReportRequest(*transaction_, blockResponse, nullptr, match, context_);
}

// Unlike the request host, this one is given the match once, and every method that needs it uses
// that same match. `transaction` and `response` are dereferenced untested and must not be null.
TServiceResponseExecutorHost::TServiceResponseExecutorHost(ICoreServices& core,
                                                           IHttpTransactionPtr transaction,
                                                           IHttpMessagePtr response,
                                                           IFilterContextPtr context,
                                                           IFilterMatchPtr match)
    : core_(core),
      transaction_(std::move(transaction)),
      response_(std::move(response)),
      context_(std::move(context)),
      match_(std::move(match)) {}

IBlockResponsePtr TServiceResponseExecutorHost::GetHeaderBlockResponse(
    const INetworkRulePtr& rule) {
  return CreateCountedBlockResponse(core_, *response_, *transaction_, match_, rule);
}

// Both parameters are outputs only: RunAdvancedRules resets them first, so values passed in are
// lost. The count is what ApplyDocumentHeaders and ApplyNotModifiedCsp take afterwards.
void TServiceResponseExecutorHost::ApplyAdvancedRules(int& cspValueCount,
                                                      IBlockResponsePtr& block) {
  RunAdvancedRules(core_, response_, transaction_, match_, block, cspValueCount, context_);
}

bool TServiceResponseExecutorHost::HasHtmlFilter() {
  return THtmlFilter::CreateForResponse(response_.get(), context_, core_.HtmlFilterHost());
}

bool TServiceResponseExecutorHost::EditBufferedHtml() {
  // The veq:: is needed here and in the methods below: inside the class the plain name finds the
  // member, which hides the free function of the same name.
  return veq::EditBufferedHtml(core_, context_, transaction_, *response_, match_);
}

IStreamEditorPtr TServiceResponseExecutorHost::StartStreamedHtmlEdit() {
  return veq::StartStreamedHtmlEdit(core_, context_, transaction_, *response_, match_);
}

void TServiceResponseExecutorHost::ApplyDocumentHeaders(int cspValueCount) {
  veq::ApplyDocumentHeaders(core_, context_, *response_, cspValueCount);
}

void TServiceResponseExecutorHost::ApplyNotModifiedCsp(int cspValueCount) {
  // Works from the transaction and the match; unlike ApplyDocumentHeaders it is not given the
  // response.
  veq::ApplyNotModifiedCsp(core_, *transaction_, context_, match_, cspValueCount);
}

void TServiceResponseExecutorHost::SetStreamEditor(IStreamEditorPtr editor) {
  // The transaction takes the editor over, since this host is gone once the event returns while
  // the body may still be arriving.
  transaction_->SetStreamEditor(std::move(editor));
}

void TServiceResponseExecutorHost::LogPassedUnedited(std::int64_t held) {
  // The host only: a page's address may carry secrets.
  core_.Log()->Info("HTML answer from " + std::string(response_->GetHost()) +
                    " passed on unedited: " + std::to_string(held) +
                    " bytes without an insertion point");
}

void TServiceResponseExecutorHost::Report(const IBlockResponsePtr& blockResponse,
                                          const INetworkRulePtr& rule) {
  core_.ReportRequest(*transaction_, blockResponse, rule, match_, context_);
}

TServiceAdvancedRulesHost::TServiceAdvancedRulesHost(ICoreServices& core,
                                                     IHttpTransactionPtr transaction)
    : core_(core), transaction_(std::move(transaction)) {}

void TServiceAdvancedRulesHost::CountBlock() {
  // Adds one block under both the source domain and the program's file name. CountRule goes to
  // another tally, by filter list, so neither call replaces the other.
  core_.BlockCounter().AddFor(transaction_->GetSourceDomain(), transaction_->GetAppFilename(), 1);
}

void TServiceAdvancedRulesHost::CountRule(int filterListId) {
  core_.CountBlockedRequest(filterListId, 1);
}

void TServiceAdvancedRulesHost::LogWarning(std::string_view message) {
  core_.Log()->Warning(message);
}

std::string TServiceAdvancedRulesHost::GetTransactionURL() { return transaction_->GetURL(); }

void RunAdvancedRules(ICoreServices& core, const IHttpMessagePtr& message,
                      const IHttpTransactionPtr& transaction, const IFilterMatchPtr& match,
                      IBlockResponsePtr& blockResponse, int& cspValueCount,
                      const IFilterContextPtr& context) {
  // Reset before the early return, so that an allow-listed or ignored page yields null and 0 even
  // if the caller passed an old block and a count of 3.
  blockResponse = nullptr;
  cspValueCount = 0;
  // A null context does not stop the rules; only a context that says so does.
  if (context && (context->GetIsWhitelisted() || context->GetIsIgnored())) return;
  // Declared before `rules`, which is given the host, so that it is destroyed after it.
  TServiceAdvancedRulesHost host(core, transaction);
  TAdvancedRules rules(message, host, match);
  if (rules.Apply()) {
    // Apply returning true does not promise an answer, so the block is taken only when there is
    // one.
    if (IBlockResponsePtr block = rules.GetBlockResponse()) blockResponse = std::move(block);
  }
  // Read after Apply, which does the work, and whatever it returned: policies may have been added
  // without any rule answering.
  cspValueCount = rules.GetCspValueCount();
}

}  // namespace veq
