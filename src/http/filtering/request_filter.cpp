#include "http/filtering/request_filter.h"

#include "foundation/text/string_utils.h"
#include "http/utils/text_split.h"
#include "rules/network_rule_option.h"

namespace veq {

namespace {

constexpr std::string_view kRefreshCookie = "veq-refresh=1";

// Whether `accept` takes one of the header's "name=value" pieces, blanks around both trimmed.
template <typename Accept>
bool AnyCookiePair(std::string_view cookieHeader, Accept accept) {
  for (const std::string_view piece : SplitAt(cookieHeader, ';')) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (accept(TStringUtils::Trim(piece.substr(0, equals)),
               TStringUtils::Trim(piece.substr(equals + 1)))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool HasCookiePair(std::string_view cookieHeader, std::string_view marker) {
  const std::size_t equals = marker.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view name = marker.substr(0, equals);
  const std::string_view value = marker.substr(equals + 1);
  return AnyCookiePair(cookieHeader, [&](std::string_view pieceName, std::string_view pieceValue) {
    return pieceName == name && pieceValue == value;
  });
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
  const IHTTPHeadersPtr headers = request.GetHeaders();
  const std::string cookie = headers ? headers->GetCookie() : std::string();
  // The bypass pair's name is a keyed hash of the host: made only when some pair could be it.
  const bool trueValued = AnyCookiePair(
      cookie, [](std::string_view, std::string_view value) { return value == "true"; });
  if (trueValued && HasCookiePair(cookie, host.GetBypassCookie())) {
    context.SetIsIgnored(true);
    decision = TFilterDecision::rfdAllow;
    return;
  }
  if (headers && cookie.find(kRefreshCookie) != std::string::npos) {
    StripConditionalHeaders(*headers);
  }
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
  const std::string url = request.GetURL();
  if (IBlockResponsePtr redirect = host.ApplyAdvancedRules(match)) {
    blockResponse = std::move(redirect);
    decision = TFilterDecision::rfdModify;
    host.ReportBlocked(blockResponse, match);
    return;
  }
  const IHTTPHeadersPtr after = request.GetHeaders();
  if ((after && after->GetModified()) || request.GetURL() != url) {
    decision =
        request.IsPartial() ? TFilterDecision::rfdAllowAndModify : TFilterDecision::rfdModify;
  }
}

}  // namespace veq
