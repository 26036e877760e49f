#pragma once
// The core service's answers to the filter adapter's request and response events: the request
// filter, and the match, plan and executor of a response, each through a host made for the call.
// The arguments are the event's; the adapter catches what they throw.

#include "http/messages/block_response.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/http_transaction.h"

namespace veq {

class ICoreServices;

// A transaction without a request or a context passes unfiltered. The request's own partial
// flag counts, not `isPartialData`.
void FilterRequestEvent(ICoreServices& core, const IHttpTransactionPtr& transaction,
                        TFilterDecision& decision, IBlockResponsePtr& blockResponse,
                        const IFilterContextPtr& context, bool isPartialData);

// A transaction without a response, or a response without an engine match, passes unfiltered.
void FilterResponseEvent(ICoreServices& core, const IHttpTransactionPtr& transaction,
                         TFilterDecision& decision, IBlockResponsePtr& blockResponse,
                         const IFilterContextPtr& context, bool isPartialData);

}  // namespace veq
