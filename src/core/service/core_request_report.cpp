// The filter log's report of one request, sent while request logging is on.

#include <algorithm>
#include <array>
#include <string_view>

#include "core/service/core_flags.h"
#include "core/service/core_service.h"
#include "foundation/text/text_case.h"
#include "http/filtering/filter_match.h"
#include "http/headers/http_headers.h"
#include "http/messages/block_response.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/http_transaction.h"
#include "http/utils/http_utils.h"
#include "http/utils/mime_utils.h"
#include "rules/network_rule_interface.h"

namespace veq {

namespace {

// Reports reach every pipe client, which may be another local user: credentials stay out.
constexpr std::array<std::string_view, 4> kSecretHeaders = {"Cookie", "Set-Cookie", "Authorization",
                                                            "Proxy-Authorization"};

bool IsSecretHeader(std::string_view name) {
  return std::any_of(kSecretHeaders.begin(), kSecretHeaders.end(),
                     [&](std::string_view secret) { return EqualsIgnoreAsciiCase(name, secret); });
}

// "name: value" lines joined by CR LF, the secret headers with their names only.
std::string ReportHeaderText(const IHTTPHeadersPtr& headers) {
  if (headers == nullptr) return {};
  std::string text;
  for (const TElementHeader& element : headers->ToArray()) {
    text.append(element.Key).append(": ");
    if (!IsSecretHeader(element.Key)) text.append(element.Value);
    text.append("\r\n");
  }
  text.append("\r\n");
  return text;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text.append("\r\n");
    text.append(line);
  }
  return text;
}

}  // namespace

void TCoreService::ReportRequest(const IHttpTransaction& transaction,
                                 const IBlockResponsePtr& blockResponse,
                                 const INetworkRulePtr& rule, const IFilterMatchPtr& match,
                                 const IFilterContextPtr& context) {
  if (!RequestLogging) return;
  TReportDetails report;
  report.Id = transaction.GetConnectionId();
  report.FrameId = transaction.GetStreamId();
  report.URL = transaction.GetURL();
  if (blockResponse != nullptr) {
    report.ResponseCode = blockResponse->GetHTTPCode();
    report.ResponseText = THttpUtils::StatusCodeToHTTPV11Line(report.ResponseCode);
    report.ResponseHeaders = ReportHeaderText(blockResponse->GetHeaders());
  } else if (const IHttpMessagePtr response = transaction.GetResponse()) {
    report.ResponseCode = transaction.GetStatusCode();
    report.ResponseText = response->IsHttp2()
                              ? "Status: " + std::to_string(report.ResponseCode)
                              : THttpUtils::StatusCodeToHTTPV11Line(report.ResponseCode);
    report.ResponseHeaders = ReportHeaderText(response->GetHeaders());
  } else {
    report.ResponseCode = 500;
  }
  INetworkRulePtr deciding = rule;
  if (deciding == nullptr && match != nullptr) deciding = match->GetBasicRule();
  if (deciding != nullptr) {
    report.IsBlocked = !deciding->IsAllowlist();
    report.IsAllowed = deciding->IsAllowlist();
    report.filterId = deciding->GetFilterListId();
    report.OriginalRule = deciding->GetText();
  }
  report.RequestType = TMimeUtils::RequestTypeToStr(transaction.GetRequestType());
  if (context != nullptr) {
    report.IsWhitelisted = context->GetIsWhitelisted();
    report.ConsideredRules = JoinLines(context->GetConsideredRules());
  }
  if (const IHttpMessagePtr request = transaction.GetRequest()) {
    report.RequestHeaders = ReportHeaderText(request->GetHeaders());
  }
  BroadcastRecord("Log", report);
}

}  // namespace veq
