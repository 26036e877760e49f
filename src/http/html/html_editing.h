#pragma once
// How the response side edits a page: the page filter made for a transaction, a whole buffered
// body edited at once, or a streamed edit started over the body received so far and handed to
// the transaction; and the trusted-host test of plain-HTTP banking pages.

#include <cstddef>
#include <memory>

#include "http/filtering/filter_match.h"
#include "http/html/html_filter.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/stream_editor.h"

namespace veq {

class ICoreServices;
class IHttpTransaction;
using IHttpTransactionPtr = std::shared_ptr<IHttpTransaction>;

// The page of the transaction's response, else of its request.
THtmlPageInfo BuildHtmlPageInfo(const IHttpTransaction& transaction);

// The response answers a page load (TMimeUtils::IsNavigation), whatever its type.
bool IsPageLoad(const IHttpTransaction& transaction);
// The response is text/html and answers a page load.
bool IsNavigationAnswer(const IHttpTransaction& transaction);

// The page filter for the message, or null when the page must not be filtered. A document
// response starts its page's block count again.
std::shared_ptr<THtmlFilter> CreateHtmlFilterForTransaction(ICoreServices& core,
                                                            const IFilterContextPtr& context,
                                                            const IHttpTransaction& transaction,
                                                            const IHttpMessage* message,
                                                            const IFilterMatchPtr& match);

// A whole body longer than this is edited as a stream is, in steps, holding no more than the
// stream editor's look-ahead besides the body and its edited copy.
inline constexpr std::size_t kMaxBufferedHtml = 31457280;  // 30 MiB

// Edits the whole body; true when the edited body replaced it (the insertion point was
// reached).
bool EditBufferedHtml(ICoreServices& core, const IFilterContextPtr& context,
                      const IHttpTransactionPtr& transaction, IHttpMessage& message,
                      const IFilterMatchPtr& match);

// Edits the body received so far and answers the editor of the rest, or null (the body left
// unchanged) when the page is not edited, or has not started yet and is no navigation.
IStreamEditorPtr StartStreamedHtmlEdit(ICoreServices& core, const IFilterContextPtr& context,
                                       const IHttpTransactionPtr& transaction,
                                       IHttpMessage& message, const IFilterMatchPtr& match);

// A plain-HTTP page of a host the HTTPS exclusions trust, while banking pages are excluded.
bool IsTransactionHostTrusted(ICoreServices& core, const IHttpTransaction& transaction,
                              const IHttpMessage& message);

}  // namespace veq
