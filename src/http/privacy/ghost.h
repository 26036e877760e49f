#pragma once
// The "Ghost" privacy edits of outgoing requests: referrer hidden from third parties and after
// searches, Do-Not-Track, a replaced user agent, a browser's client-data header dropped and a
// substitute client address announced. A `$stealth` exception, or a `$document` one for the
// page, switches an edit off for the request.

#include <string_view>

#include "http/filtering/filter_match.h"
#include "http/transactions/filter_context.h"

namespace veq {

class ICoreServices;
class IHttpMessage;

// True when an edit changed the request. Errors are logged as a warning and end the edits.
bool ApplyGhostToRequest(ICoreServices& core, IHttpMessage& request,
                         const IFilterContextPtr& context, const IFilterMatchPtr& match);

// The edit of this `$stealth` option is switched off for the matched request.
bool IsStealthExempt(const IFilterMatchPtr& match, std::string_view option);

}  // namespace veq
