/*
 * Carries out a finished response plan by turning its kind into host calls and a decision.
 * Wherever the advanced rules run, they come before the header steps, because both use the same
 * cspValueCount. A block response from those rules ends the prefix, stream and full paths before
 * their header steps. When a prefix or stream edit cannot start on the part held so far,
 * WaitOrPassOn chooses between asking for more data and letting the body go unedited.
 */
#include "http/filtering/response_executor.h"

namespace veq {

namespace {

bool WasDecompressedOnLoad(const IHttpMessage& response) {
  const IHttpContentPtr content = response.GetContent();
  return content && content->WasDecompressedOnLoad();
}

bool HeadersModified(const IHttpMessage& response) {
  const IHTTPHeadersPtr headers = response.GetHeaders();
  return headers && headers->GetModified();
}

bool ContentModified(const IHttpMessage& response) {
  const IHttpContentPtr content = response.GetContent();
  return response.HasContent() && content && content->IsModified();
}

// The advanced rules; true when one answered with a block response, which becomes the result.
bool AdvancedRulesBlocked(IResponseExecutorHost& host, int& cspValueCount,
                          IBlockResponsePtr& blockResponse) {
  // The caller's blockResponse is written only when a rule gave a block, so without one it keeps
  // its earlier value.
  IBlockResponsePtr block;
  host.ApplyAdvancedRules(cspValueCount, block);
  if (!block) return false;
  blockResponse = std::move(block);
  return true;
}

// The body goes on as it comes; only the header rules apply.
TFilterDecision PassOn(const IHttpMessage& response, IResponseExecutorHost& host,
                       IBlockResponsePtr& blockResponse) {
  int cspValueCount = 0;
  AdvancedRulesBlocked(host, cspValueCount, blockResponse);
  host.ApplyNotModifiedCsp(cspValueCount);
  host.Report(blockResponse, nullptr);
  // Read last, since the advanced rules and the CSP step above may have changed the headers.
  return HeadersModified(response) ? TFilterDecision::rfdAllowAndModify : TFilterDecision::rfdAllow;
}

// Too little of the page to edit it: wait for more, up to the limit; past it the page passes on
// unedited rather than be held, whatever it grows to.
TFilterDecision WaitOrPassOn(const IHttpMessage& response, IResponseExecutorHost& host,
                             IBlockResponsePtr& blockResponse) {
  const IHttpContentPtr content = response.GetContent();
  // Missing content counts as 0 bytes and so waits. A body of exactly the limit still waits; one
  // byte more passes on.
  const std::int64_t held = content ? content->GetContentLength() : 0;
  if (held <= kBufferedHtmlWaitLimit) return TFilterDecision::rfdMoreDataReqired;
  host.LogPassedUnedited(held);
  return PassOn(response, host, blockResponse);
}

}  // namespace

void ExecuteResponsePlan(const TResponsePlan& plan, IHttpMessage& response,
                         IResponseExecutorHost& host, IBlockResponsePtr& blockResponse,
                         TFilterDecision& decision) {
  int cspValueCount = 0;
  switch (plan.Kind) {
    case TResponsePlanKind::rpBlock:
      decision = TFilterDecision::rfdModify;
      blockResponse = host.GetHeaderBlockResponse(plan.HeaderRule);
      host.Report(blockResponse, plan.HeaderRule);
      return;
    case TResponsePlanKind::rpWaitForBody:
      decision = TFilterDecision::rfdMoreDataReqired;
      return;
    case TResponsePlanKind::rpNeedFullBody:
      decision = TFilterDecision::rfdModify;
      return;
    case TResponsePlanKind::rpPassThrough:
      decision = PassOn(response, host, blockResponse);
      return;
    case TResponsePlanKind::rpInjectPrefix:
      // A decompressed body cannot be passed on in parts: it is processed whole.
      if (WasDecompressedOnLoad(response)) {
        decision = TFilterDecision::rfdModify;
        return;
      }
      // The body edit comes before the rules: when it cannot be made yet, no advanced rule or
      // header step has run, so asking for more data leaves none of them half applied.
      if (!host.EditBufferedHtml()) {
        decision = WaitOrPassOn(response, host, blockResponse);
        return;
      }
      if (AdvancedRulesBlocked(host, cspValueCount, blockResponse)) {
        decision = TFilterDecision::rfdModify;
        host.Report(blockResponse, nullptr);
        return;
      }
      host.ApplyDocumentHeaders(cspValueCount);
      decision = TFilterDecision::rfdAllowAndModify;
      host.Report(blockResponse, nullptr);
      return;
    case TResponsePlanKind::rpStreamEdit: {
      if (WasDecompressedOnLoad(response)) {
        decision = TFilterDecision::rfdModify;
        return;
      }
      // The editor stays local until the rules have been asked. A null one means that streaming
      // cannot start on what is held, and is handled like a failed prefix edit.
      IStreamEditorPtr editor = host.StartStreamedHtmlEdit();
      if (!editor) {
        decision = WaitOrPassOn(response, host, blockResponse);
        return;
      }
      if (AdvancedRulesBlocked(host, cspValueCount, blockResponse)) {
        decision = TFilterDecision::rfdModify;
        host.Report(blockResponse, nullptr);
        return;
      }
      host.ApplyDocumentHeaders(cspValueCount);
      // Handed over only now that no rule has blocked; the block path above returns without giving
      // the host an editor.
      host.SetStreamEditor(std::move(editor));
      decision = TFilterDecision::rfdStreamModify;
      return;
    }
    case TResponsePlanKind::rpFullProcessing:
      if (AdvancedRulesBlocked(host, cspValueCount, blockResponse)) {
        decision = TFilterDecision::rfdModify;
        host.Report(blockResponse, nullptr);
        return;
      }
      host.ApplyNotModifiedCsp(cspValueCount);
      // Checked after the rules and the CSP step so that their edits count. With nothing changed
      // here or by the HTML edit below, the decision stays as the caller passed it.
      if (ContentModified(response) || HeadersModified(response)) {
        decision = TFilterDecision::rfdModify;
      }
      // The edit is tried only when there is an HTML filter, and the document headers follow only
      // an edit that succeeded.
      if (host.HasHtmlFilter() && host.EditBufferedHtml()) {
        host.ApplyDocumentHeaders(cspValueCount);
        decision = TFilterDecision::rfdModify;
      }
      host.Report(blockResponse, nullptr);
      return;
  }
}

}  // namespace veq
