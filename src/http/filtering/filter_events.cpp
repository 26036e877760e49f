#include "http/filtering/filter_events.h"

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/filtering/block_responses.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_match.h"
#include "http/filtering/frame_sources.h"
#include "http/filtering/request_filter.h"
#include "http/filtering/response_executor.h"
#include "http/filtering/response_plan.h"
#include "http/filtering/service_hosts.h"
#include "http/html/html_editing.h"
#include "http/html/html_filter.h"
#include "http/utils/mime_utils.h"

namespace veq {

namespace {

// A partial response the page filter may be asked about: not allow-listed as a document, with
// a matching result, and HTML by its content type (or without one).
bool IsHtmlEligible(const IHttpMessage& response, IFilterMatch& match) {
  if (!response.IsPartial() || match.IsDocumentAllowlisted() || !match.GetMatchingResult()) {
    return false;
  }
  const IHTTPHeadersPtr headers = response.GetHeaders();
  const std::string contentType = headers ? headers->GetContentType() : std::string();
  return contentType.empty() || TMimeUtils::IsHtml(contentType) ||
         AsciiLowerCase(contentType).find("xhtml") != std::string::npos;
}

// The kit gives the program every HTML page of a coding it decodes decoded, without its
// Content-Encoding: a coding other than identity still named is one the kit could not undo.
bool HasUndecodedCoding(const IHttpMessage& response) {
  const IHTTPHeadersPtr headers = response.GetHeaders();
  if (!headers || !TMimeUtils::IsHtml(headers->GetContentType())) return false;
  for (const TElementHeader& line : headers->ToArray()) {
    if (!EqualsIgnoreAsciiCase(line.Key, "content-encoding")) continue;
    std::string_view codings = line.Value;
    while (!codings.empty()) {
      const std::size_t comma = codings.find(',');
      const std::string_view coding = TStringUtils::Trim(codings.substr(0, comma));
      if (!coding.empty() && !EqualsIgnoreAsciiCase(coding, "identity")) return true;
      codings = comma == std::string_view::npos ? std::string_view() : codings.substr(comma + 1);
    }
  }
  return false;
}

// The host only: a page's address may carry secrets.
void LogPastHeldBound(ICoreServices& core, const IHttpMessage& response) {
  const IHttpContentPtr content = response.GetContent();
  const std::int64_t held = content ? content->GetContentLength() : 0;
  core.Log()->Info("Whole-body edits given up for " + std::string(response.GetHost()) +
                   ": its body passed the bound of a held body at " + std::to_string(held) +
                   " bytes, and goes on as it streams");
}

}  // namespace

void FilterRequestEvent(ICoreServices& core, const IHttpTransactionPtr& transaction,
                        TFilterDecision& decision, IBlockResponsePtr& blockResponse,
                        const IFilterContextPtr& context, bool /*isPartialData*/) {
  const IHttpMessagePtr request = transaction ? transaction->GetRequest() : nullptr;
  if (!request || !context) return;
  TypeFrameLoad(core.FrameSources(), *request);
  TServiceRequestFilterHost host(core, transaction, request, context);
  FilterRequest(*request, *context, host, blockResponse, decision);
}

void FilterResponseEvent(ICoreServices& core, const IHttpTransactionPtr& transaction,
                         TFilterDecision& decision, IBlockResponsePtr& blockResponse,
                         const IFilterContextPtr& context, bool /*isPartialData*/) {
  decision = TFilterDecision::rfdAllow;
  const IHttpMessagePtr response = transaction ? transaction->GetResponse() : nullptr;
  if (!response) return;
  if (IsTransactionHostTrusted(core, *transaction, *response)) return;
  const IFilterMatchPtr match = MatchTransaction(core.Engine(), response.get(), transaction.get());
  if (!match) return;

  // Asked before any of the body came too (a page's head often comes alone): the plan then
  // waits for the body instead of passing the page unedited.
  const bool htmlFilterApplies =
      IsHtmlEligible(*response, *match) &&
      THtmlFilter::AppliesToResponse(response.get(), context, core.HtmlFilterHost());
  // Whole or in part: a page the page filter edits, unless the allow-list exempts it.
  if (HasUndecodedCoding(*response) && !match->IsDocumentAllowlisted() &&
      THtmlFilter::AppliesToResponse(response.get(), context, core.HtmlFilterHost())) {
    // Edited unread, the page would show as the site sent it.
    if (core.IsRequestLogging()) {
      core.Log()->Verbose("Response plan [" + transaction->GetURL() +
                          "]: error page for a coding the kit cannot decode: " +
                          response->GetHeaders()->GetValue("content-encoding"));
    }
    blockResponse = CreateUndecodablePageResponse();
    decision = TFilterDecision::rfdModify;
    return;
  }
  // Raised in part again after its whole body was asked for: the kit holds no more of it.
  const bool pastHeldBound = response->IsPartial() && context && context->GetWholeBodyAsked();
  if (pastHeldBound) LogPastHeldBound(core, *response);
  TResponsePlan plan;
  BuildResponsePlan(*response, context.get(), match, plan, htmlFilterApplies,
                    IsNavigationAnswer(*transaction), pastHeldBound);
  if (core.IsRequestLogging()) {
    core.Log()->Verbose("Response plan [" + transaction->GetURL() + "]: " + plan.Reason);
  }
  TServiceResponseExecutorHost host(core, transaction, response, context, match);
  ExecuteResponsePlan(plan, *response, host, blockResponse, decision);
  if (context && response->IsPartial() && decision == TFilterDecision::rfdModify) {
    context->SetWholeBodyAsked(true);
  }
}

}  // namespace veq
