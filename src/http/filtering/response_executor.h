#pragma once
// The response executor: carries out a response plan — the block response, header and body
// rules, HTML edits in a buffered prefix, while streaming or over the whole body, the document
// headers — and answers the decision that tells the filter adapter what to do with the
// response. It reaches the core only through IResponseExecutorHost, one per response event.
// Nothing here catches: the filter adapter does.

#include "http/filtering/response_plan.h"
#include "http/messages/block_response.h"
#include "http/messages/http_message.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/stream_editor.h"
#include "rules/network_rule_interface.h"

namespace veq {

class IResponseExecutorHost {
 public:
  virtual ~IResponseExecutorHost() = default;
  // A counted block response for the `$header` rule, or for the match's basic rule when null.
  virtual IBlockResponsePtr GetHeaderBlockResponse(const INetworkRulePtr& rule) = 0;
  // Header and body rules; `cspValueCount` is the number of policies `$csp` rules added, `block`
  // the answer of a rule that answers instead.
  virtual void ApplyAdvancedRules(int& cspValueCount, IBlockResponsePtr& block) = 0;
  // The HTML filter applies to this response.
  virtual bool HasHtmlFilter() = 0;
  // Edits the body held so far in place; true when it was edited.
  virtual bool EditBufferedHtml() = 0;
  // The editor of the rest of the body, fed the body so far; null when the page is not edited.
  virtual IStreamEditorPtr StartStreamedHtmlEdit() = 0;
  virtual void ApplyDocumentHeaders(int cspValueCount) = 0;
  virtual void ApplyNotModifiedCsp(int cspValueCount) = 0;
  virtual void SetStreamEditor(IStreamEditorPtr editor) = 0;
  // An HTML answer passes on unedited past kBufferedHtmlWaitLimit: logged, never silent.
  virtual void LogPassedUnedited(std::int64_t held) = 0;
  // The filter-log report of the transaction; either may be null.
  virtual void Report(const IBlockResponsePtr& blockResponse, const INetworkRulePtr& rule) = 0;
};

// A buffered HTML prefix without its insertion point, or a streamed answer that is no navigation
// and has not started, waits for more of the body up to this size; beyond it the body passes on
// with its header rules, unedited, and a log line. A navigation is edited as it streams from its
// first byte and never waits here. Each answer waiting holds up to this much, raised again every
// few KiB.
inline constexpr std::int64_t kBufferedHtmlWaitLimit = 262144;

// `decision` keeps what the caller passed unless a step sets it.
void ExecuteResponsePlan(const TResponsePlan& plan, IHttpMessage& response,
                         IResponseExecutorHost& host, IBlockResponsePtr& blockResponse,
                         TFilterDecision& decision);

}  // namespace veq
