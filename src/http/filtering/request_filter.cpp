/*
 * Takes a request through the exempt host, ticket, allow-list, URL match, privacy edits and
 * advanced rules in that order, returning early once it is exempted, blocked or redirected. The
 * steps share the filter context, whose flags IsBlockedByUrlMatch reads, and the request itself,
 * which they edit in place. The last step compares the request with the URL it arrived with to
 * tell whether it passes edited.
 */
#include "http/filtering/request_filter.h"

#include "http/filtering/page_secrets.h"
#include "rules/network_rule_option.h"

namespace veq {

namespace {

constexpr std::string_view kRefreshCookie = "veq-refresh=1";
constexpr std::size_t kTicketDigits = 32;

}  // namespace

std::string TakeProceedTicket(std::string& url) {
  const std::string_view name = TPageSecrets::kProceedParameter;
  const std::size_t parameterSize = 1 + name.size() + 1 + kTicketDigits;
  if (url.size() <= parameterSize) return {};
  const std::size_t at = url.size() - parameterSize;
  const std::string_view parameter = std::string_view(url).substr(at);
  if ((parameter[0] != '?' && parameter[0] != '&') || parameter.substr(1, name.size()) != name ||
      parameter[1 + name.size()] != '=') {
    return {};
  }
  const std::string_view ticket = parameter.substr(parameterSize - kTicketDigits);
  if (ticket.find_first_not_of("0123456789abcdef") != std::string_view::npos) return {};
  // Copied before the resize, since `ticket` looks into the URL's own characters.
  std::string taken(ticket);
  url.resize(at);
  return taken;
}

void StripConditionalHeaders(IBaseHeadersList& headers) {
  for (const std::string_view name :
       {"if-none-match", "if-modified-since", "if-unmodified-since", "if-match", "if-range"}) {
    headers.RemoveHeader(name);
  }
}

bool IsBlockedByUrlMatch(TRequestType requestType, const IFilterContext* context,
                         const IFilterMatchPtr& match) {
  if (!match || !match->GetMatchingResult()) return false;
  const INetworkRulePtr rule = match->GetBasicRule();
  if (!rule || rule->IsAllowlist()) return false;
  if (context && (context->GetIsIgnored() || context->GetIsWhitelisted())) return false;
  // These rules change content rather than block.
  for (const TNetworkRuleOption option :
       {TNetworkRuleOption::optReplace, TNetworkRuleOption::optJsonprune,
        TNetworkRuleOption::optXmlprune, TNetworkRuleOption::optHls,
        TNetworkRuleOption::optRemoveparam}) {
    if (rule->IsOptionEnabled(option)) return false;
  }
  // A page load is blocked only by a rule whose permitted types include Document; for other
  // request types the bit is not looked at.
  if (requestType != TRequestType::Document) return true;
  const auto documentBit =
      static_cast<std::uint16_t>(1u << static_cast<int>(TRequestType::Document));
  return (rule->GetPermittedRequestTypes() & documentBit) != 0;
}

void FilterRequest(IHttpMessage& request, IFilterContext& context, IRequestFilterHost& host,
                   IBlockResponsePtr& blockResponse, TFilterDecision& decision) {
  if (host.IsHostTrusted()) {
    context.SetIsIgnored(true);
    decision = TFilterDecision::rfdAllow;
    return;
  }
  const std::string url = request.GetURL();
  const auto passEdited = [&request] {
    return request.IsPartial() ? TFilterDecision::rfdAllowAndModify : TFilterDecision::rfdModify;
  };
  std::string bare = url;
  if (const std::string ticket = TakeProceedTicket(bare); !ticket.empty()) {
    // The bare URL is set before the ticket is judged, so it stays in place when the ticket is
    // refused; such a request then goes on through the rest of the filter.
    request.SetURL(bare);
    // Only a page load proceeds, the one its block page was shown for.
    if (request.GetRequestType() == TRequestType::Document &&
        host.RedeemProceedTicket(bare, ticket)) {
      context.SetIsIgnored(true);
      decision = passEdited();
      return;
    }
  }
  const IHTTPHeadersPtr headers = request.GetHeaders();
  const std::string cookie = headers ? headers->GetCookie() : std::string();
  if (headers && cookie.find(kRefreshCookie) != std::string::npos) {
    StripConditionalHeaders(*headers);
  }
  // Must come before the match is judged: IsBlockedByUrlMatch lets a request pass when this flag
  // is set in the context.
  if (host.IsAllowlisted()) context.SetIsWhitelisted(true);

  const IFilterMatchPtr match = host.GetMatch();
  if (IsBlockedByUrlMatch(request.GetRequestType(), &context, match)) {
    decision = TFilterDecision::rfdModify;
    blockResponse = host.GetMatchBlockResponse(match);
    host.ReportBlocked(blockResponse, match);
    return;
  }
  if (!request.IsPartial() && host.ApplyPrivacyEdits(match)) {
    decision = TFilterDecision::rfdModify;
  }
  if (IBlockResponsePtr redirect = host.ApplyAdvancedRules(match)) {
    blockResponse = std::move(redirect);
    decision = TFilterDecision::rfdModify;
    host.ReportBlocked(blockResponse, match);
    return;
  }
  // `url` still holds the address as it came, ticket included, so a removed ticket or a rewritten
  // URL shows up as a difference. When neither URL nor headers changed, the decision is left as it
  // stands.
  const IHTTPHeadersPtr after = request.GetHeaders();
  if ((after && after->GetModified()) || request.GetURL() != url) decision = passEdited();
}

}  // namespace veq
