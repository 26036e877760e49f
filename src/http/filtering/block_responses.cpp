/*
 * Builds the replies that stand in for blocked requests and for pages that cannot be decoded.
 * CreateCountedBlockResponse settles the rule, has CreateTypedBlockResponse build the reply and
 * then raises the counters. The reply goes by the rule first, so a redirect rule gets its
 * resource, and then by request type: documents and requests of type Other get the block page, the
 * rest a small body of a fitting type. A failure to read a list's name or to fill the page
 * template is logged and costs detail, not the block.
 */
#include "http/filtering/block_responses.h"

#include "foundation/exceptions.h"
#include "foundation/filters/filter_manager.h"
#include "foundation/text/base64.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/string_utils.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_block_counter.h"
#include "http/filtering/page_secrets.h"
#include "http/messages/http_message.h"
#include "http/messages/message_log.h"
#include "http/transactions/http_transaction.h"
#include "rules/modifiers/advanced_modifier.h"
#include "rules/modifiers/redirects.h"
#include "rules/network_rule_option.h"

namespace veq {

namespace {

constexpr std::int32_t kUserRulesListId = 999;
constexpr std::string_view kUnknown = "(unknown)";
constexpr std::string_view kPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR42mNgAAIAAAUAAen63NgAAAAASUVORK5CYII=";

// The configuration as JSON, then escaped once more for a double-quoted script string. "<" is
// written as \u003c too, so that no rule text can open or close markup inside the script.
std::string PageConfiguration(std::string_view ruleText, std::string_view filterName,
                              std::string_view proceedTicket, bool blockPopups,
                              bool isTrustedFilter) {
  constexpr TJsonStringStyle style{
      .EscapeSlash = true, .EscapeNonAscii = true, .EscapeScriptBreakers = true};
  const auto text = [&](std::string_view value) {
    return '"' + EscapeJsonString(value, style) + '"';
  };
  const std::string json = "{\"ruleText\":" + text(ruleText) +
                           ",\"ruleFilter\":" + text(filterName) +
                           ",\"proceedTicket\":" + text(proceedTicket) +
                           ",\"blockPopups\":" + (blockPopups ? "true" : "false") +
                           ",\"isTrustedFilter\":" + (isTrustedFilter ? "true" : "false") + "}";
  std::string escaped;
  escaped.reserve(json.size() * 2);
  // The second pass, for the script string around the JSON: a quote in a rule is \" after the JSON
  // pass and \\\" after this one. The script engine undoes this layer and the JSON parser the
  // other; with one layer missing, the first quote in a rule would end a string early.
  for (const char c : json) {
    if (c == '\\' || c == '"' || c == '/') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

bool IsDocumentOrOther(const IHttpMessage& message) {
  return message.IsDocument() || message.GetRequestType() == TRequestType::Other;
}

IBlockResponsePtr RedirectResponse(const INetworkRule& rule) {
  const std::optional<std::string_view> name = rule.GetAdvancedValue();
  const IRedirectScriptletPtr resource =
      name ? TRedirectUtils::GetRedirectRule(*name) : IRedirectScriptletPtr();
  if (!resource) throw CustomVeqException("Invalid redirect rule");
  // The body starts empty and is set as bytes below. A resource marked as blocking answers 500, so
  // that the page sees a failed load; any other answers 200 and looks like a success.
  IBlockResponsePtr response =
      CreateBlockResponse("", resource->GetIsBlocking() ? 500 : 200, resource->GetContentType());
  response->SetContentBytes(resource->GetContent());
  response->SetHeader("cache-control", "no-cache, no-store, must-revalidate");
  response->SetHeader("pragma", "no-cache");
  response->SetHeader("expires", "0");
  // The page may have asked another site for this in CORS mode or under an embedder policy; these
  // two headers let the browser hand the resource over.
  response->SetHeader("Access-Control-Allow-Origin", "*");
  response->SetHeader("Cross-Origin-Resource-Policy", "cross-origin");
  return response;
}

IBlockResponsePtr TypedResponse(TRequestType type) {
  switch (type) {
    case TRequestType::Stylesheet:
      return CreateBlockResponse("", 500, "text/css");
    case TRequestType::Image: {
      IBlockResponsePtr response = CreateBlockResponse("", 500, "image/png");
      response->SetContentBytes(DecodeBase64(kPixelPng).value_or(""));
      return response;
    }
    default:
      return CreateBlockResponse("/* Blocked by Tessaline */", 500, "text/javascript");
  }
}

}  // namespace

std::string GetFilterName(ICoreServices& core, std::int32_t filterId) {
  if (filterId == kUserRulesListId) return "Custom Rules";
  try {
    const IFilterPtr filter = core.FilterManager().GetFilter(filterId);
    return filter ? filter->GetName() : std::string(kUnknown);
  } catch (const std::exception& error) {
    if (const ILogPtr log = core.Log()) {
      log->Warning("GetFilterName(" + std::to_string(filterId) + ") failed " +
                   THttpMessageLog::Describe(error));
    }
    return std::string(kUnknown);
  }
}

// Reading the template is inside the try as well, so any std::exception ends in an empty string.
// CreateTypedBlockResponse still sends that with status 500, so the request stays blocked.
std::string GetPageBlockHtml(ICoreServices& core, std::string_view ruleText,
                             std::string_view filterName, std::string_view proceedTicket,
                             bool blockPopups, bool isTrustedFilter) {
  try {
    return TStringUtils::replaceAll(
        core.BlockPageTemplate(), "%CONFIGURATION%",
        PageConfiguration(ruleText, filterName, proceedTicket, blockPopups, isTrustedFilter));
  } catch (const std::exception& error) {
    if (const ILogPtr log = core.Log()) {
      log->Warning("GetPageBlockHtml failed, serving empty block page " +
                   THttpMessageLog::Describe(error) + " rule=" + std::string(ruleText));
    }
    return {};
  }
}

IBlockResponsePtr CreateUndecodablePageResponse() {
  IBlockResponsePtr response = CreateBlockResponse(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Page not filtered</title>"
      "</head><body><h1>Tessaline could not filter this page</h1><p>The site sent it in a content "
      "coding that Tessaline cannot read, so it is not shown unfiltered.</p></body></html>\n",
      502, "text/html; charset=utf-8");
  // The page is served under the site's address: without this header the browser keeps scripts of
  // other origins from reading it.
  response->GetHeaders()->RemoveHeader("Access-Control-Allow-Origin");
  response->SetHeader("Content-Security-Policy", "sandbox");
  return response;
}

IBlockResponsePtr CreateTypedBlockResponse(ICoreServices& core, const IHttpMessage& message,
                                           const IFilterMatchPtr& match, INetworkRulePtr rule) {
  if (!rule && match) rule = match->GetBasicRule();
  // Asked before the request type, so a redirect rule that matches a document yields its resource
  // and not the block page.
  if (rule && rule->IsOptionEnabled(TNetworkRuleOption::optRedirect)) {
    return RedirectResponse(*rule);
  }
  IBlockResponsePtr response;
  if (IsDocumentOrOther(message)) {
    const bool popup = rule && rule->IsOptionEnabled(TNetworkRuleOption::optPopup);
    // The permitted types are a bit set indexed by the enum's value: a type of value 2 would be
    // tested with 1 << 2 = 4. A popup rule is never marked trusted, even when it permits
    // documents.
    const std::uint16_t documentBit = 1u << static_cast<unsigned>(TRequestType::Document);
    const bool trusted = rule && !popup && (rule->GetPermittedRequestTypes() & documentBit) != 0;
    // The arguments are evaluated outside GetPageBlockHtml's try, so an exception from issuing the
    // ticket reaches the caller. Without a rule, list 0 is looked up for the name.
    const std::string page =
        GetPageBlockHtml(core, rule ? rule->GetText() : std::string(kUnknown),
                         GetFilterName(core, rule ? rule->GetFilterListId() : 0),
                         // A frame's block page offers no way on, so it needs no value.
                         message.GetRequestType() == TRequestType::SubDocument
                             ? std::string()
                             : core.PageSecrets().IssueProceedTicket(message.GetURL()),
                         popup, trusted);
    response = CreateBlockResponse(page, 500, "text/html");
    // The page's one-time value is for the user alone: no other origin may read the page, and
    // the page runs in an origin of its own, so the site's script cannot reach into it either.
    response->GetHeaders()->RemoveHeader("Access-Control-Allow-Origin");
    // allow-scripts lets the page use its configuration and allow-top-navigation lets it move the
    // tab on to another address; leaving out allow-same-origin is what gives it an opaque origin.
    response->SetHeader("Content-Security-Policy", "sandbox allow-scripts allow-top-navigation");
    if (message.IsResponse()) {
      const std::string contentType = message.GetHeaders()->GetContentType();
      if (!contentType.empty()) response->SetContentType(contentType);
    }
  } else {
    response = TypedResponse(message.GetRequestType());
  }
  return response;
}

IBlockResponsePtr CreateCountedBlockResponse(ICoreServices& core, const IHttpMessage& message,
                                             const IHttpTransaction& transaction,
                                             const IFilterMatchPtr& match, INetworkRulePtr rule) {
  if (!rule && match) rule = match->GetBasicRule();
  IBlockResponsePtr response = CreateTypedBlockResponse(core, message, match, rule);
  // Counting comes after the reply is built: an invalid redirect rule throws above and leaves both
  // counters alone. With an empty source domain the item goes to the page the program started
  // last.
  core.BlockCounter().AddFor(transaction.GetSourceDomain(), transaction.GetAppFilename(), 1);
  if (rule) core.CountBlockedRequest(rule->GetFilterListId(), 1);
  return response;
}

}  // namespace veq
