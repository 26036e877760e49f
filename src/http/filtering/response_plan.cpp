/*
 * Sorts a response into one TResponsePlanKind by a fixed series of tests, in which the first that
 * holds sets the plan and returns. BuildResponsePlan asks about blocks first, then whether the
 * response is complete, then about bypass reasons, the need for the whole body and last the way
 * its HTML is edited. The other public functions are single tests it calls on the way, and they
 * hand back details through reference parameters. Nothing is kept between calls, so the order of
 * the tests alone decides which kind wins.
 */
#include "http/filtering/response_plan.h"

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/filtering/request_filter.h"
#include "http/utils/mime_utils.h"
#include "rules/matching_result_interface.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/network_rule_option.h"

namespace veq {

namespace {

std::string_view TrimLeadingBlanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  // Text of blanks only, or empty text, gives npos, which substr would answer with an exception.
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The status line keeps its line end, which is no part of the test.
bool IsPartialContentStatus(std::string_view status) {
  // Trimmed so that a status without a reason phrase, such as "HTTP/1.1 206" and its line end, is
  // still caught by the " 206" at the end.
  const std::string_view line = TStringUtils::Trim(status);
  return status.find(" 206 ") != std::string_view::npos || line.ends_with(" 206") ||
         line.starts_with("206");
}

// True only when the whole trimmed text is one number that fits: "123abc" and an overflowing
// length both fail. `value` may have been written even then ("123abc" leaves 123), so use it only
// after true.
bool ParseInt64(std::string_view text, std::int64_t& value) {
  text = TStringUtils::Trim(text);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

void SetPlan(TResponsePlan& plan, TResponsePlanKind kind, std::string reason) {
  plan.Kind = kind;
  plan.Reason = std::move(reason);
}

}  // namespace

INetworkRulePtr FindHeaderBlockRule(const IHttpMessage& response, const IFilterMatchPtr& match) {
  if (!match) return nullptr;
  const IMatchingResultPtr result = match->GetMatchingResult();
  const IHTTPHeadersPtr headers = response.GetHeaders();
  // Asked before ToArray, so a match without `$header` rules costs no copy of the headers.
  if (!result || !headers || !result->HasResponseHeaderRules()) return nullptr;
  std::vector<TElementHeader> lines = headers->ToArray();
  std::vector<THttpHeaderItem> items;
  items.reserve(lines.size());
  for (TElementHeader& line : lines) items.push_back({std::move(line.Key), std::move(line.Value)});
  return result->GetResponseHeadersResult(items);
}

// The first reason found wins. A true answer is a reason to leave the body alone, not an error.
bool GetStreamBypassReason(const IHttpMessage* response, std::string& reason) {
  reason.clear();
  if (!response || !response->IsPartial()) return false;
  const IHTTPHeadersPtr headers = response->GetHeaders();
  if (!headers) return false;
  // Only the start is compared, so parameters after the word, as in "attachment; filename=a.zip",
  // do not matter.
  if (StartsWithIgnoreAsciiCase(TrimLeadingBlanks(headers->GetValue("content-disposition")),
                                "attachment")) {
    reason = "content-disposition attachment";
    return true;
  }
  const std::string contentType = headers->GetContentType();
  if (TMimeUtils::IsDownloadable(contentType)) {
    reason = "downloadable content-type: " + contentType;
    return true;
  }
  if (IsPartialContentStatus(response->GetStatus())) {
    reason = "206 partial content";
    return true;
  }
  if (!headers->GetValue("content-range").empty()) {
    reason = "content-range header";
    return true;
  }
  std::int64_t length = 0;
  // The declared length counts only for what is no document. The test is strict: 31457280 is still
  // inspected, 31457281 passes. A length that does not parse gives no reason here.
  if (!response->IsDocument() && ParseInt64(headers->GetValue("content-length"), length) &&
      length > kResponseBodyCap) {
    reason = "content-length " + std::to_string(length) + " > cap";
    return true;
  }
  const IHttpContentPtr content = response->GetContent();
  if (!content) {
    reason = "partial response has no content wrapper";
    return true;
  }
  // The part already held is measured for documents too, whatever length was declared.
  if (content->GetContentLength() > kResponseBodyCap) {
    reason = "partial content " + std::to_string(content->GetContentLength()) + " > cap";
    return true;
  }
  return false;
}

bool NeedsFullBody(const IHttpMessage& response, const IFilterMatchPtr& match,
                   bool& htmlRulesOnly) {
  htmlRulesOnly = false;
  if (!match) return false;
  if (const IMatchingResultPtr result = match->GetMatchingResult()) {
    const INetworkRulePtr basic = match->GetBasicRule();
    // Such a basic rule ends the question before the HTML rules below are asked for, so it rules
    // them out as well.
    if (basic && basic->IsOptionEnabled(TNetworkRuleOption::optContent)) return false;
    if (!result->GetReplaceRules().empty() || !result->GetJSONPruneRules().empty() ||
        !result->GetXmlPruneRules().empty() || result->HasHlsBlockingRules()) {
      return true;
    }
  }
  if (!match->GetHtmlRules(response).empty()) {
    htmlRulesOnly = true;
    return true;
  }
  return false;
}

bool CanStreamEditHtml(const IHttpMessage& response, bool navigation) {
  // Comes before the navigation test, which would otherwise accept an answer that has no body.
  if (EqualsIgnoreAsciiCase(response.GetMethod(), "HEAD")) return false;
  if (navigation || response.IsHttp2()) return true;
  const std::string_view status = TrimLeadingBlanks(response.GetStatus());
  if (status.starts_with("HTTP/1.1")) return true;
  if (status.starts_with("HTTP/1.0")) {
    const IHTTPHeadersPtr headers = response.GetHeaders();
    // Without a length, an HTTP/1.0 body already ends with the connection's close, so streaming it
    // anew costs the connection nothing.
    return !headers || !headers->ContainsKey("content-length");
  }
  return false;
}

void BuildResponsePlan(const IHttpMessage& response, const IFilterContext* context,
                       const IFilterMatchPtr& match, TResponsePlan& plan, bool htmlFilterApplies,
                       bool navigation, bool pastHeldBound) {
  // A reused plan must not keep its old HeaderRule: SetPlan writes only the kind and the reason.
  plan = TResponsePlan();
  const INetworkRulePtr headerRule = FindHeaderBlockRule(response, match);
  // FindHeaderBlockRule may return an allow-list rule, hence the test. Without a context a
  // `$header` rule does not block.
  if (headerRule && !headerRule->IsAllowlist() && context && !context->GetIsIgnored() &&
      !context->GetIsWhitelisted()) {
    SetPlan(plan, TResponsePlanKind::rpBlock, "blocked by $header rule: " + headerRule->GetText());
    plan.HeaderRule = headerRule;
    return;
  }
  if (IsBlockedByUrlMatch(response.GetRequestType(), context, match)) {
    SetPlan(plan, TResponsePlanKind::rpBlock, "blocked by url match");
    return;
  }
  if (!response.IsPartial()) {
    SetPlan(plan, TResponsePlanKind::rpFullProcessing, "full response processing");
    return;
  }
  // Past the held bound the body's size is no reason to pass it: its first part was inspected.
  std::string bypassReason;
  if (match && !match->IsBlocking() && !pastHeldBound &&
      GetStreamBypassReason(&response, bypassReason)) {
    SetPlan(plan, TResponsePlanKind::rpPassThrough, "stream bypass: " + bypassReason);
    return;
  }
  const bool streamable =
      htmlFilterApplies && (pastHeldBound || CanStreamEditHtml(response, navigation));
  bool htmlRulesOnly = false;
  // Rules such as `$replace` hold even a streamable page. HTML rules alone hold it only when the
  // HTML filter applies and the page cannot be streamed; a streamable one goes on to rpStreamEdit.
  if (!pastHeldBound && NeedsFullBody(response, match, htmlRulesOnly) &&
      (!htmlRulesOnly || (htmlFilterApplies && !streamable))) {
    SetPlan(plan, TResponsePlanKind::rpNeedFullBody, "content modifiers need the full body");
    return;
  }
  if (response.IsDocument() || htmlFilterApplies) {
    const IHttpContentPtr content = response.GetContent();
    // Documents wait for their first bytes even when no HTML filter applies. Null content is not
    // waited for.
    if (content && content->GetContentLength() == 0) {
      SetPlan(plan, TResponsePlanKind::rpWaitForBody, "html body not yet available");
    } else if (streamable) {
      SetPlan(plan, TResponsePlanKind::rpStreamEdit, "edit the html body as it streams");
    } else if (htmlFilterApplies) {
      // Reached, for example, by an HTTP/1.0 answer with a length that is no navigation and has no
      // HTML rules.
      SetPlan(plan, TResponsePlanKind::rpInjectPrefix, "inject into the buffered html prefix");
    } else {
      SetPlan(plan, TResponsePlanKind::rpPassThrough, "no body inspection needed");
    }
    return;
  }
  SetPlan(plan, TResponsePlanKind::rpPassThrough, "no body inspection needed");
}

}  // namespace veq
