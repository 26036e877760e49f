#pragma once
// The answers to blocked requests: the block page for a document (which rule, which list, and a
// way on for one load of the blocked address through a one-time value), an empty style sheet, a
// one-pixel PNG, a script comment, or a `$redirect` rule's resource; and the error page of a page
// that cannot be filtered.

#include <cstdint>
#include <string>
#include <string_view>

#include "http/filtering/filter_match.h"
#include "http/messages/block_response.h"

namespace veq {

class ICoreServices;
class IHttpMessage;
class IHttpTransaction;

// "Custom Rules" for the user rules, else the list's name; "(unknown)" when there is no such
// list or it cannot be read (logged as a warning).
std::string GetFilterName(ICoreServices& core, std::int32_t filterId);

// The block page template with every "%CONFIGURATION%" replaced by the page's configuration,
// escaped for a double-quoted script string; empty (with a warning) on a failure.
std::string GetPageBlockHtml(ICoreServices& core, std::string_view ruleText,
                             std::string_view filterName, std::string_view proceedTicket,
                             bool blockPopups, bool isTrustedFilter);

// The response for a blocked request or response, by `rule` or else the match's basic rule.
// Raises CustomVeqException "Invalid redirect rule" for a `$redirect` to a missing resource. No
// answer names the request's Origin: a blocked request is not the site's to read.
IBlockResponsePtr CreateTypedBlockResponse(ICoreServices& core, const IHttpMessage& message,
                                           const IFilterMatchPtr& match, INetworkRulePtr rule);

// The answer to an HTML page the program must edit and cannot read, the site having sent it in a
// coding the kit does not decode: an error page, so that the page never shows unfiltered.
IBlockResponsePtr CreateUndecodablePageResponse();

// CreateTypedBlockResponse, counted: one more blocked item for the transaction's page and for
// the rule's list.
IBlockResponsePtr CreateCountedBlockResponse(ICoreServices& core, const IHttpMessage& message,
                                             const IHttpTransaction& transaction,
                                             const IFilterMatchPtr& match, INetworkRulePtr rule);

}  // namespace veq
