#pragma once
// The response plan: what kind of work one response (or its first part) needs before any of it
// is done — a block, waiting for the body, the whole body, header rules only, editing the HTML
// in a buffered prefix or while it streams, or everything on a complete response — with the
// reason text the filter log shows. The response executor carries it out.

#include <cstdint>
#include <string>

#include "http/filtering/filter_match.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "rules/network_rule_interface.h"

namespace veq {

enum class TResponsePlanKind : std::uint8_t {
  rpBlock = 0,
  rpWaitForBody = 1,
  rpNeedFullBody = 2,
  rpPassThrough = 3,
  rpInjectPrefix = 4,
  rpStreamEdit = 5,
  rpFullProcessing = 6,
};

struct TResponsePlan {
  TResponsePlanKind Kind = TResponsePlanKind::rpBlock;
  std::string Reason;
  // The `$header` rule that blocks the response; set only for such a block.
  INetworkRulePtr HeaderRule;
};

// Bodies above this are never inspected.
inline constexpr std::int64_t kResponseBodyCap = 31457280;

// `context` may be null; `htmlFilterApplies` is the caller's HTML filter eligibility;
// `navigation`: the response answers a page load (IsNavigationAnswer); `pastHeldBound`: the
// part held for its whole body reached the kit's bound, so what needs the whole body is given up
// and a page is edited as it streams, whatever its framing or length.
void BuildResponsePlan(const IHttpMessage& response, const IFilterContext* context,
                       const IFilterMatchPtr& match, TResponsePlan& plan, bool htmlFilterApplies,
                       bool navigation, bool pastHeldBound);

// The matching result's `$header` rule for the response's headers (an allow-list rule cancels
// the block), or null.
INetworkRulePtr FindHeaderBlockRule(const IHttpMessage& response, const IFilterMatchPtr& match);

// A partial response that passes without body inspection, and why; false with an empty reason
// for a missing or complete response or one without headers.
bool GetStreamBypassReason(const IHttpMessage* response, std::string& reason);

// The response's rules need the whole body; `htmlRulesOnly` says that HTML filtering rules are
// the only such need.
bool NeedsFullBody(const IHttpMessage& response, const IFilterMatchPtr& match, bool& htmlRulesOnly);

// The response's HTML can be edited while it streams. The kit frames an edited stream anew:
// chunked, or ended by the connection's close where the answer or the request is HTTP/1.0. A page
// load takes the close, since a page is never to pass unedited; an HTTP/1.0 answer with a length
// to anything else keeps its connection, its length and its buffered start edited instead.
bool CanStreamEditHtml(const IHttpMessage& response, bool navigation);

}  // namespace veq
