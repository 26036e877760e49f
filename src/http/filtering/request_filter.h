#pragma once
// The request filter: decides for one request (or its first part) whether it passes, passes
// edited, or is answered locally with a block response. It reaches settings, the allow-list, the
// engine, block responses, privacy edits, advanced rules and reports only through
// IRequestFilterHost, one per request event. Nothing here catches: the filter adapter does.

#include <string>
#include <string_view>

#include "http/filtering/filter_match.h"
#include "http/headers/http_headers.h"
#include "http/messages/block_response.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "rules/url/request_type.h"

namespace veq {

class IRequestFilterHost {
 public:
  virtual ~IRequestFilterHost() = default;
  // The request's host is exempt from filtering.
  virtual bool IsHostTrusted() = 0;
  // Spends a block page's one-time "Proceed Anyway" value: true when it was issued for this
  // very URL (TPageSecrets::RedeemProceedTicket).
  virtual bool RedeemProceedTicket(std::string_view url, std::string_view ticket) = 0;
  // The page's domain is on the allow-list.
  virtual bool IsAllowlisted() = 0;
  virtual IFilterMatchPtr GetMatch() = 0;
  // A counted block response for the match's basic rule.
  virtual IBlockResponsePtr GetMatchBlockResponse(const IFilterMatchPtr& match) = 0;
  // True when a privacy edit changed a header.
  virtual bool ApplyPrivacyEdits(const IFilterMatchPtr& match) = 0;
  // Header and URL edits; a redirect answer to a rewritten URL, or null.
  virtual IBlockResponsePtr ApplyAdvancedRules(const IFilterMatchPtr& match) = 0;
  virtual void ReportBlocked(const IBlockResponsePtr& blockResponse,
                             const IFilterMatchPtr& match) = 0;
};

// `decision` keeps what the caller passed unless a step sets it.
void FilterRequest(IHttpMessage& request, IFilterContext& context, IRequestFilterHost& host,
                   IBlockResponsePtr& blockResponse, TFilterDecision& decision);

// Removes the headers that let a server answer 304, so that the page comes back whole.
void StripConditionalHeaders(IBaseHeadersList& headers);

// The match's basic rule blocks a request of this type by its URL; `context` may be null.
bool IsBlockedByUrlMatch(TRequestType requestType, const IFilterContext* context,
                         const IFilterMatchPtr& match);

// Takes a block page's "Proceed Anyway" value off the end of the URL's query ("?" or "&", then
// TPageSecrets::kProceedParameter, "=" and 32 hex digits) and gives it; empty, with the URL
// untouched, when the URL does not end so. The origin never sees the value.
std::string TakeProceedTicket(std::string& url);

}  // namespace veq
