/*
 * Prepares the page filter for a transaction and runs a response body through it, either whole or
 * as the start of a stream. Both edit functions get their filter from
 * CreateHtmlFilterForTransaction and leave the message alone when it answers null. The buffered
 * path edits in UTF-8, converts UTF-16 around the edit and replaces the body only if the filter
 * modified it. The streamed path edits the first part and returns an editor that shares the filter
 * for what follows.
 */
#include "http/html/html_editing.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/user/https_rules.h"
#include "foundation/settings/settings_component.h"
#include "http/csp/csp_nonce.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_block_counter.h"
#include "http/html/held_html_budget.h"
#include "http/html/html_editor.h"
#include "http/html/stream_html_editor.h"
#include "http/html/utf16_page.h"
#include "http/transactions/http_transaction.h"
#include "http/utils/encoding_utils.h"
#include "http/utils/mime_utils.h"

namespace veq {

namespace {

// What a stream's edit of the body writes, the body fed in steps of what the editor holds at most.
std::string EditInSteps(std::string_view body, THtmlFilter& filter) {
  constexpr auto kStep = static_cast<std::size_t>(THtmlEditor::kHoldBound);
  const std::unique_ptr<THtmlEditor> editor =
      THtmlEditor::CreateStreaming(TEncoding::Utf8(), filter);
  std::string edited;
  // The last piece, up to a full step long, is left for Finish. A body of two and a half steps
  // makes two Feed calls and a Finish with the half; one of exactly two steps makes one Feed and a
  // Finish with a whole step; an empty body goes straight to Finish.
  while (body.size() > kStep) {
    edited += editor->Feed(body.substr(0, kStep));
    body.remove_prefix(kStep);
  }
  edited += editor->Finish(body);
  return edited;
}

// The charset the answer's Content-Type names; empty without one.
std::string HeaderCharset(const IHttpMessage& message) {
  const IHTTPHeadersPtr headers = message.GetHeaders();
  return headers ? TEncodingUtils::GetCharsetFromContentType(headers->GetContentType())
                 : std::string();
}

}  // namespace

// With neither a response nor a request, Host, URL and Site stay empty and only the transaction's
// own fields are filled.
THtmlPageInfo BuildHtmlPageInfo(const IHttpTransaction& transaction) {
  IHttpMessagePtr message = transaction.GetResponse();
  if (!message) message = transaction.GetRequest();
  THtmlPageInfo info;
  if (message) {
    info.Host = message->GetHost();
    info.URL = message->GetURL();
    info.Site = BlockCounterSite(info.URL);
  }
  info.RequestHost = transaction.GetHost();
  info.AppFilename = transaction.GetAppFilename();
  info.UserId = transaction.GetUserId();
  info.IsSecure = transaction.GetIsSecure();
  info.IsNavigation = IsPageLoad(transaction);
  // True for a page load whose answer is not typed as HTML, which includes an answer without
  // headers.
  info.IsXml = info.IsNavigation && !IsNavigationAnswer(transaction);
  return info;
}

// Needs both messages and the request's headers; if one of them is missing, the answer is no.
bool IsPageLoad(const IHttpTransaction& transaction) {
  const IHttpMessagePtr request = transaction.GetRequest();
  const IHttpMessagePtr response = transaction.GetResponse();
  if (!request || !response) return false;
  const IHTTPHeadersPtr asked = request->GetHeaders();
  // The answer carries the request's type; one typed from its headers where the request was not.
  return asked && TMimeUtils::IsNavigation(*asked, response->GetRequestType());
}

bool IsNavigationAnswer(const IHttpTransaction& transaction) {
  const IHttpMessagePtr response = transaction.GetResponse();
  const IHTTPHeadersPtr answered = response ? response->GetHeaders() : nullptr;
  return answered && TMimeUtils::IsHtml(answered->GetContentType()) && IsPageLoad(transaction);
}

std::shared_ptr<THtmlFilter> CreateHtmlFilterForTransaction(ICoreServices& core,
                                                            const IFilterContextPtr& context,
                                                            const IHttpTransaction& transaction,
                                                            const IHttpMessage* message,
                                                            const IFilterMatchPtr& match) {
  if (!message || !match || !context) return nullptr;
  const IMatchingResultPtr result = match->GetMatchingResult();
  if (!result || !message->HasContent()) return nullptr;
  if (match->IsDocumentAllowlisted()) return nullptr;
  IHtmlFilterHost& host = core.HtmlFilterHost();
  if (!THtmlFilter::CreateForResponse(message, context, host)) return nullptr;
  // Stands after every early return, so a document that gets no filter does not restart its page's
  // count.
  if (message->GetRequestType() == TRequestType::Document) {
    core.BlockCounter().StartPage(BlockCounterSite(message->GetURL()),
                                  transaction.GetAppFilename());
  }
  std::string referrerPolicy;
  // A whitelisted or ignored context still gets a filter here, but with an empty referrer policy.
  // A rule without a value gives an empty one too.
  if (!context->GetIsWhitelisted() && !context->GetIsIgnored()) {
    if (const INetworkRulePtr rule = result->GetReferrerPolicyRule()) {
      referrerPolicy = std::string(rule->GetAdvancedValue().value_or(""));
    }
  }
  THtmlPageInfo pageInfo = BuildHtmlPageInfo(transaction);
  // A document's match has the frame rule of its own address already.
  const IHttpMessagePtr request = transaction.GetRequest();
  // Compares the request's URL with the one the page info took from the response. It must be
  // worked out before pageInfo is moved into the filter below.
  const bool sameFrame = message->GetRequestType() == TRequestType::Document && request &&
                         !pageInfo.URL.empty() && request->GetURL() == pageInfo.URL;
  auto filter = std::make_shared<THtmlFilter>(
      host, std::move(referrerPolicy), match->GetHtmlRules(*message), context, std::move(pageInfo),
      context->GetCspNonce(GenerateCspNonce));
  if (sameFrame) filter->SetFrameRule(match->GetSourceRule());
  return filter;
}

bool EditBufferedHtml(ICoreServices& core, const IFilterContextPtr& context,
                      const IHttpTransactionPtr& transaction, IHttpMessage& message,
                      const IFilterMatchPtr& match) {
  const std::shared_ptr<THtmlFilter> filter =
      CreateHtmlFilterForTransaction(core, context, *transaction, &message, match);
  if (!filter) return false;
  // A reference into the message's content, and body may refer to the same bytes, so the content
  // must not be replaced before the edit is done.
  const std::string& bytes = message.GetContent()->GetContentAsDecompressedBytes();
  // A UTF-16 page is edited as UTF-8 and written back.
  std::optional<TUtf16Page> utf16;
  // Only the first two bytes and the header's charset decide this; a shorter body simply gives
  // fewer bytes.
  if (const auto order = TUtf16Page::Detect(bytes.substr(0, 2), HeaderCharset(message))) {
    utf16.emplace(*order);
  }
  const std::string decoded = utf16 ? utf16->Decode(bytes, true) : std::string();
  const std::string& body = utf16 ? decoded : bytes;
  std::string edited;
  // The size that counts is the decoded one: 40,000,000 bytes of UTF-16 holding only ASCII become
  // about 20,000,000 in UTF-8 and are edited whole. A body of exactly the limit is edited whole as
  // well.
  if (body.size() > kMaxBufferedHtml) {
    edited = EditInSteps(body, *filter);
  } else {
    THtmlEditor editor(body, edited, TEncoding::Utf8(), *filter);
    editor.StartEdit();
  }
  // The edit wrote UTF-8, so the page goes back to the byte order found above before it can
  // replace the content.
  if (utf16) edited = utf16->Encode(edited, true);
  // A partial message that the filter did not modify reports no blocked rules; a complete one
  // reports them even when its body stays as it was.
  if (filter->IsModified() || !message.IsPartial()) filter->ReportBlockedRules();
  if (!filter->IsModified()) return false;
  message.GetContent()->SetContentBytes(edited);
  return true;
}

IStreamEditorPtr StartStreamedHtmlEdit(ICoreServices& core, const IFilterContextPtr& context,
                                       const IHttpTransactionPtr& transaction,
                                       IHttpMessage& message, const IFilterMatchPtr& match) {
  const std::shared_ptr<THtmlFilter> filter =
      CreateHtmlFilterForTransaction(core, context, *transaction, &message, match);
  if (!filter) return nullptr;
  const THtmlPageInfo& page = filter->PageInfo();
  // The callback and the editor share the filter, while core is captured by reference and must
  // outlive the editor. If the transaction is gone when the callback runs, the blocked rules are
  // still reported but the request is not.
  auto editor = std::make_shared<TStreamHtmlEditor>(
      filter, core.Log(),
      // The transaction holds its stream editor: a strong reference back would keep both alive.
      [&core, filter, weakTransaction = std::weak_ptr(transaction), context, match] {
        filter->ReportBlockedRules();
        if (const IHttpTransactionPtr owner = weakTransaction.lock()) {
          core.ReportRequest(*owner, nullptr, nullptr, match, context);
        }
      },
      page.UserId, HeaderCharset(message));
  bool bypass = false;
  std::string edited;
  editor->ProcessChunk(message.GetContent()->GetContentAsDecompressedBytes(), bypass, edited);
  // A page that has started is edited as it streams, its insertion point still to come; a
  // navigation from its first byte, since it is a page whatever comes first.
  if (bypass || !(filter->HasStarted() || filter->IsNavigation())) return nullptr;
  // From here on the message holds the edited first part, so the returned editor has to receive
  // the pieces that follow; it already carries the state of this one.
  message.GetContent()->SetContentBytes(edited);
  return editor;
}

bool IsTransactionHostTrusted(ICoreServices& core, const IHttpTransaction& transaction,
                              const IHttpMessage& message) {
  // The rules are asked only for a plain transaction with the banking exclusion on; otherwise the
  // answer is no, whatever the host.
  if (transaction.GetIsSecure() || !core.Settings().GetBankingExcluded()) return false;
  return core.HttpsRules().IsHostTrusted(message.GetHostWithoutWWW());
}

}  // namespace veq
