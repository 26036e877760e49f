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
  // The "name=true" cookie pair that lets the request's page through once; empty for none. Asked
  // only when the request's "cookie" header holds a pair valued "true".
  virtual std::string GetBypassCookie() = 0;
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

// The "cookie" header holds the pair `marker` ("name=value") exactly, blanks around the name and
// the value aside. An empty marker is never held.
bool HasCookiePair(std::string_view cookieHeader, std::string_view marker);

}  // namespace veq
