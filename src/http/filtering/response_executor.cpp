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

// Too little of the page to find where to inject: wait for more, or, past the limit, have the
// whole body delivered.
TFilterDecision BufferOrWait(const IHttpMessage& response) {
  const IHttpContentPtr content = response.GetContent();
  const std::int64_t held = content ? content->GetContentLength() : 0;
  return held <= kBufferedHtmlWaitLimit ? TFilterDecision::rfdMoreDataReqired
                                        : TFilterDecision::rfdModify;
}

// The advanced rules; true when one answered with a block response, which becomes the result.
bool AdvancedRulesBlocked(IResponseExecutorHost& host, int& cspValueCount,
                          IBlockResponsePtr& blockResponse) {
  IBlockResponsePtr block;
  host.ApplyAdvancedRules(cspValueCount, block);
  if (!block) return false;
  blockResponse = std::move(block);
  return true;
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
      AdvancedRulesBlocked(host, cspValueCount, blockResponse);
      host.ApplyNotModifiedCsp(cspValueCount);
      decision = HeadersModified(response) ? TFilterDecision::rfdAllowAndModify
                                           : TFilterDecision::rfdAllow;
      host.Report(blockResponse, nullptr);
      return;
    case TResponsePlanKind::rpInjectPrefix:
      // A decompressed body cannot be passed on in parts: it is processed whole.
      if (WasDecompressedOnLoad(response)) {
        decision = TFilterDecision::rfdModify;
        return;
      }
      if (!host.EditBufferedHtml()) {
        decision = BufferOrWait(response);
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
      IStreamEditorPtr editor = host.StartStreamedHtmlEdit();
      if (!editor) {
        decision = BufferOrWait(response);
        return;
      }
      if (AdvancedRulesBlocked(host, cspValueCount, blockResponse)) {
        decision = TFilterDecision::rfdModify;
        host.Report(blockResponse, nullptr);
        return;
      }
      host.ApplyDocumentHeaders(cspValueCount);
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
      if (ContentModified(response) || HeadersModified(response)) {
        decision = TFilterDecision::rfdModify;
      }
      if (host.HasHtmlFilter() && host.EditBufferedHtml()) {
        host.ApplyDocumentHeaders(cspValueCount);
        decision = TFilterDecision::rfdModify;
      }
      host.Report(blockResponse, nullptr);
      return;
  }
}

}  // namespace veq
