/*
 * Answers which rules apply to a request or response, asking the engine as late and as seldom as
 * it can. MatchTransaction builds a TFilterMatch from the transaction's URL, referrer, type,
 * method and program, and keeps it in the context for reuse; the match then works out its source
 * rule, matching result and cosmetic result on first demand. The source rule comes first, since
 * the other two lookups pass it on in the shared query. QuickMatch keeps nothing and asks the
 * engine directly.
 */
#include "http/filtering/filter_match.h"

#include <utility>

#include "foundation/text/text_case.h"
#include "http/messages/http_message.h"
#include "http/transactions/http_transaction.h"
#include "rules/network_rule_option.h"

namespace veq {

TFilterMatch::TFilterMatch(const TVEQEngine& engine, TMatchQuery query)
    : engine_(engine), query_(std::move(query)) {}

INetworkRulePtr TFilterMatch::GetBasicRule() {
  const IMatchingResultPtr result = GetMatchingResult();
  return result ? result->GetBasicResult() : nullptr;
}

IMatchingResultPtr TFilterMatch::GetMatchingResult() {
  matchingOnce_.Call([this] {
    // Called for its effect: it fills query_.FrameRule. Matched without it, a request from an
    // allowlisted page could lose that page's exception.
    GetSourceRule();
    matchingResult_ = engine_.MatchRequest(query_);
  });
  return matchingResult_;
}

ICosmeticResultPtr TFilterMatch::GetCosmeticResult() {
  cosmeticOnce_.Call([this] {
    GetSourceRule();
    cosmeticResult_ = engine_.GetCosmeticResult(query_);
  });
  return cosmeticResult_;
}

TCosmeticRuleList TFilterMatch::GetHtmlRules(const IHttpMessage& message) {
  // The checks that need no engine come first, so a HEAD answer or an image costs no matching
  // here; HasContentOption then needs the request match, and GetCosmeticResult a further lookup.
  if (!message.IsResponse() || !message.IsDocument()) return {};
  if (message.GetMethod() != "GET" && message.GetMethod() != "POST") return {};
  if (HasContentOption()) return {};
  const ICosmeticResultPtr cosmetic = GetCosmeticResult();
  if (!cosmetic) return {};
  return cosmetic->GetHtml().GetAllRules();
}

INetworkRulePtr TFilterMatch::GetSourceRule() {
  sourceOnce_.Call([this] {
    // A page's frame rule is the one of its own address: taking the referrer's would carry an
    // allowlisted site's exception over to every page opened from it.
    if (query_.RequestType == TRequestType::Document) {
      if (!query_.Url.empty()) sourceRule_ = engine_.MatchFrame(query_.Url, query_.App);
    } else if (!query_.Referrer.empty()) {
      sourceRule_ = engine_.MatchFrame(query_.Referrer, query_.App);
    }
    query_.FrameRule = sourceRule_;
  });
  return sourceRule_;
}

// The frame rule is left out of the comparison because it follows from fields that are compared:
// the URL or the referrer, the type and the program.
bool TFilterMatch::Answers(std::string_view url, std::string_view referrer,
                           TRequestType requestType, THTTPMethod method,
                           std::string_view app) const {
  return url == query_.Url && referrer == query_.Referrer && requestType == query_.RequestType &&
         method == query_.Method && app == query_.App;
}

bool TFilterMatch::IsBlocking() { return IsBlockingRule(GetBasicRule()); }

bool TFilterMatch::IsDocumentAllowlisted() {
  const INetworkRulePtr rule = GetBasicRule();
  return rule && rule->IsDocumentAllowlist();
}

bool TFilterMatch::HasContentOption() {
  const INetworkRulePtr rule = GetBasicRule();
  return rule && rule->IsOptionEnabled(TNetworkRuleOption::optContent);
}

bool IsBlockingRule(const INetworkRulePtr& rule) {
  return rule && !rule->IsAllowlist() && !rule->IsOptionEnabled(TNetworkRuleOption::optRedirect) &&
         !rule->IsOptionEnabled(TNetworkRuleOption::optReplace);
}

namespace {

// The page that made the request: its Referer, else an Origin that names one.
std::string ReferrerOf(const IHttpMessage* request) {
  if (!request) return {};
  const IHTTPHeadersPtr headers = request->GetHeaders();
  if (!headers) return {};
  std::string referrer = headers->GetReferer();
  if (!referrer.empty()) return referrer;
  std::string origin = headers->GetOrigin();
  // Browsers send the word null as the Origin of an opaque origin, such as a sandboxed frame; it
  // names no page.
  if (EqualsIgnoreAsciiCase(origin, "null")) return {};
  return origin;
}

}  // namespace

IFilterMatchPtr MatchTransaction(const TVEQEngine& engine, const IHttpMessage* message,
                                 IHttpTransaction* transaction) {
  if (!message || !transaction) return nullptr;
  const IFilterContextPtr context = transaction->GetContext();
  if (context && message->IsResponse()) {
    if (IFilterMatchPtr cached = context->GetCachedResponseMatch()) return cached;
  }
  const IHttpMessagePtr request = transaction->GetRequest();
  std::string referrer = ReferrerOf(message->IsRequest() ? message : request.get());
  // Taken from the message itself, so a response may be typed differently from its request;
  // Answers then fails and the response gets a match of its own.
  const TRequestType requestType = message->GetRequestType();
  const THTTPMethod method = StrToHTTPMethod(message->GetMethod());
  std::string app = transaction->GetAppFilename();
  if (context && message->IsResponse()) {
    // The request's answers stand for the response when it asks the same question. The
    // transaction's URL is its request's: compared in place rather than copied.
    IFilterMatchPtr match = context->GetRequestMatch();
    // The cast gives null for a missing match and for another implementation of IFilterMatch; both
    // go on to a new match.
    const auto* own = dynamic_cast<const TFilterMatch*>(match.get());
    const std::string_view url = request ? std::string_view(request->GetURL()) : "";
    if (own && own->Answers(url, referrer, requestType, method, app)) {
      context->SetCachedResponseMatch(match);
      return match;
    }
  }
  TMatchQuery query;
  query.Url = transaction->GetURL();
  query.Referrer = std::move(referrer);
  query.RequestType = requestType;
  query.Method = method;
  query.App = std::move(app);
  auto match = std::make_shared<TFilterMatch>(engine, std::move(query));
  if (!context) return match;
  // A request's match is stored here but not looked up above: each call for a request builds a new
  // one.
  if (message->IsRequest()) {
    context->SetRequestMatch(match);
  } else {
    context->SetCachedResponseMatch(match);
  }
  return match;
}

bool QuickMatch(const TVEQEngine& engine, std::string_view url, std::string_view app,
                INetworkRulePtr& rule, INetworkRulePtr frameRule, TRequestType requestType,
                std::string_view sourceUrl) {
  TMatchQuery query;
  query.Url = url;
  query.Referrer = sourceUrl;
  query.RequestType = requestType;
  query.FrameRule = std::move(frameRule);
  query.Method = THTTPMethod::GET;
  query.App = app;
  const IMatchingResultPtr result = engine.MatchRequest(query);
  // Set on either outcome: for an allowlist rule the function returns false and `rule` still names
  // it.
  rule = result ? result->GetBasicResult() : nullptr;
  return IsBlockingRule(rule);
}

}  // namespace veq
