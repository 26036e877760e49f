#pragma once
// The headers every filtered page response gets: the three that tell the page scripts that
// protection is active and which version runs, and the page's Content-Security-Policy rewritten
// so that the injected scripts may run, with the nonce of the transaction's context (which must
// be set).

#include <string>

#include "http/filtering/filter_match.h"
#include "http/headers/http_headers.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"

namespace veq {

class ICoreServices;
class IHttpTransaction;

// "x-veq-active", "x-veq-version" and "x-veq-windows-version", replacing any present.
void AddVersionHeaders(ICoreServices& core, IHTTPHeaders& headers);
// The "x-veq-version" value: product, version and platform, separated by ";".
std::string ProductVersionText(const std::string& version);

// The version headers, then the CSP rewrite, the last `cspValueCount` values being the ones
// rules added.
void ApplyDocumentHeaders(ICoreServices& core, const IFilterContextPtr& context,
                          IHttpMessage& response, int cspValueCount);

// A 304 for a page the HTML filter would edit: its CSP rewritten for the edited page the browser
// keeps. A 304 without a CSP leaves the stored, already rewritten policy in force.
void ApplyNotModifiedCsp(ICoreServices& core, IHttpTransaction& transaction,
                         const IFilterContextPtr& context, const IFilterMatchPtr& match,
                         int cspValueCount);

}  // namespace veq
