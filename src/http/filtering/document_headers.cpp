/*
 * Marks filtered page responses with the product's headers and rewrites their
 * Content-Security-Policy for the injected scripts. ApplyDocumentHeaders does both on a response
 * that carries a page, ApplyNotModifiedCsp the policy alone on a 304. Both take the nonce from the
 * transaction's context, so `context` must not be null when they reach the rewrite.
 */
#include "http/filtering/document_headers.h"

#include <string>

#include "foundation/settings/settings_component.h"
#include "http/csp/csp.h"
#include "http/csp/csp_nonce.h"
#include "http/filtering/core_services.h"
#include "http/html/html_filter.h"
#include "http/transactions/http_transaction.h"

namespace veq {

void AddVersionHeaders(ICoreServices& core, IHTTPHeaders& headers) {
  const std::string& version = core.Settings().Version();
  // Every document response carries it: made once per thread for a version.
  thread_local std::string textVersion;
  thread_local std::string text;
  // The test for an empty text forces the first build on a thread: an empty version would equal
  // the fresh textVersion and send an empty header.
  if (text.empty() || textVersion != version) {
    textVersion = version;
    text = ProductVersionText(version);
  }
  headers.SetHeader("x-veq-active", core.IsGuiOnline() ? "true" : "false", false);
  headers.SetHeader("x-veq-version", text, false);
  headers.SetHeader("x-veq-windows-version", version, false);
}

std::string ProductVersionText(const std::string& version) {
  constexpr std::string_view kPrefix = "Tessaline for Linux;";
  constexpr std::string_view kSuffix = ";Linux";
  std::string text;
  text.reserve(kPrefix.size() + version.size() + kSuffix.size());
  return text.append(kPrefix).append(version).append(kSuffix);
}

void ApplyDocumentHeaders(ICoreServices& core, const IFilterContextPtr& context,
                          IHttpMessage& response, int cspValueCount) {
  const IHTTPHeadersPtr headers = response.GetHeaders();
  AddVersionHeaders(core, *headers);
  Tcsp::RewriteHeaders(*headers, cspValueCount, context->GetCspNonce(GenerateCspNonce));
}

void ApplyNotModifiedCsp(ICoreServices& core, IHttpTransaction& transaction,
                         const IFilterContextPtr& context, const IFilterMatchPtr& match,
                         int cspValueCount) {
  // A browser that gets a 304 updates its stored headers from it, so the site's own policy would
  // replace the rewritten one and could stop the scripts in the stored page.
  if (transaction.GetStatusCode() != 304 || !transaction.IsDocumentRequest()) return;
  const IHttpMessagePtr response = transaction.GetResponse();
  if (!response || !THtmlFilter::CanFilterPage(*response, context, core.HtmlFilterHost())) return;
  if (!match || match->IsDocumentAllowlisted()) return;
  Tcsp::RewriteHeadersForEdit(*response->GetHeaders(), cspValueCount,
                              context->GetCspNonce(GenerateCspNonce));
}

}  // namespace veq
