// The response executor's steps for each plan kind against a recording host.

#include "http/filtering/response_executor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "rules/network_rule.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Runs ExecuteResponsePlan for one plan kind at a time and checks the decision, the block response
// and the exact order of host calls. The fixture builds a message, fills a plan and hands both to
// the executor with a recording host, whose public fields set its answers before the run and hold
// what it was given afterwards. The fixture keeps the host and the block response between runs, so
// tests that loop over cases replace the host in each pass. The editor only copies its input, as
// the tests compare editors by pointer.
class NoopEditor final : public IStreamEditor {
 public:
  void ProcessChunk(std::string_view chunk, bool&, std::string& edited) override { edited = chunk; }
  void Finish(std::string_view lastChunk, std::string& edited) override { edited = lastChunk; }
};

// Answers as configured and records each call by name.
class RecordingExecutorHost final : public IResponseExecutorHost {
 public:
  IBlockResponsePtr GetHeaderBlockResponse(const INetworkRulePtr& rule) override {
    Record("GetHeaderBlockResponse");
    headerRule = rule;
    return headerBlock;
  }
  // The count is fixed at 2 and comes back in texts such as ApplyDocumentHeaders(2), which shows
  // that the executor carried it from this step to the header step. The block is overwritten in
  // each call, with null too when advancedBlock is unset.
  void ApplyAdvancedRules(int& cspValueCount, IBlockResponsePtr& block) override {
    Record("ApplyAdvancedRules");
    // The edit runs inside the step, so a test can change the message after the executor has
    // started and before later steps see it.
    if (advancedEdit) advancedEdit();
    cspValueCount = 2;
    block = advancedBlock;
  }
  bool HasHtmlFilter() override { return Record("HasHtmlFilter"), htmlFilter; }
  bool EditBufferedHtml() override { return Record("EditBufferedHtml"), edited; }
  IStreamEditorPtr StartStreamedHtmlEdit() override {
    return Record("StartStreamedHtmlEdit"), editor;
  }
  // The argument is part of the recorded text, so a call list checks the count as well as the
  // order, and throwAt must spell it out to match.
  void ApplyDocumentHeaders(int cspValueCount) override {
    Record("ApplyDocumentHeaders(" + std::to_string(cspValueCount) + ")");
  }
  void ApplyNotModifiedCsp(int cspValueCount) override {
    Record("ApplyNotModifiedCsp(" + std::to_string(cspValueCount) + ")");
  }
  void SetStreamEditor(IStreamEditorPtr value) override {
    Record("SetStreamEditor");
    setEditor = std::move(value);
  }
  void LogPassedUnedited(std::int64_t held) override {
    Record("LogPassedUnedited(" + std::to_string(held) + ")");
  }
  void Report(const IBlockResponsePtr& blockResponse, const INetworkRulePtr& rule) override {
    Record("Report");
    reports.push_back({blockResponse, rule});
  }

  IBlockResponsePtr headerBlock = CreateBlockResponse("blocked", 403, "text/plain");
  IBlockResponsePtr advancedBlock;
  std::function<void()> advancedEdit;
  bool htmlFilter = false;
  bool edited = false;
  IStreamEditorPtr editor;
  std::string throwAt;
  std::vector<std::string> calls;
  INetworkRulePtr headerRule;
  IStreamEditorPtr setEditor;
  std::vector<std::pair<IBlockResponsePtr, INetworkRulePtr>> reports;

 private:
  // The name is stored before the throw, so the failing step is the last entry in calls.
  void Record(const std::string& name) {
    calls.push_back(name);
    if (name == throwAt) throw std::runtime_error("host failed");
  }
};

class ResponseExecutorTest : public ::testing::Test {
 protected:
  // Callers give header lines that each end in CRLF; the blank line that closes the header block
  // is added here. The defaults make an HTML response whose body has only partly arrived.
  IHttpMessagePtr Response(const std::string& body = "<html>", bool partial = true,
                           const std::string& headers = "Content-Type: text/html\r\n") {
    return test::MakeMessageWithBody(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                                     headers + "\r\n", body, partial);
  }
  // Starts from rfdAllow, so a result of rfdAllow does not tell whether the executor set it or
  // left it alone. The block response goes into the fixture's member and stays there after the
  // call.
  TFilterDecision Execute(TResponsePlanKind kind, IHttpMessage& response,
                          INetworkRulePtr headerRule = nullptr) {
    TResponsePlan plan;
    plan.Kind = kind;
    plan.HeaderRule = std::move(headerRule);
    TFilterDecision decision = TFilterDecision::rfdAllow;
    ExecuteResponsePlan(plan, response, host_, blockResponse_, decision);
    return decision;
  }

  test::RecordingKit kit_;
  RecordingExecutorHost host_;
  IBlockResponsePtr blockResponse_;
};

using Calls = std::vector<std::string>;

TEST_F(ResponseExecutorTest, BlockReportsTheHeaderRule) {
  const auto rule = std::make_shared<TNetworkRule>("||page.example^$header=x-ad", 1, 0);
  const IHttpMessagePtr response = Response();
  EXPECT_EQ(Execute(TResponsePlanKind::rpBlock, *response, rule), TFilterDecision::rfdModify);
  EXPECT_EQ(blockResponse_, host_.headerBlock);
  EXPECT_EQ(host_.headerRule, rule);
  EXPECT_EQ(host_.calls, (Calls{"GetHeaderBlockResponse", "Report"}));
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].first, host_.headerBlock);
  EXPECT_EQ(host_.reports[0].second, rule);
}

// Both kinds end with no host call and no block; they differ only in the decision,
// rfdMoreDataReqired for waiting and rfdModify for asking for the full body.
TEST_F(ResponseExecutorTest, WaitAndFullBodyTouchNothing) {
  const IHttpMessagePtr response = Response();
  EXPECT_EQ(Execute(TResponsePlanKind::rpWaitForBody, *response),
            TFilterDecision::rfdMoreDataReqired);
  EXPECT_EQ(Execute(TResponsePlanKind::rpNeedFullBody, *response), TFilterDecision::rfdModify);
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(blockResponse_, nullptr);
}

TEST_F(ResponseExecutorTest, PassThroughFollowsTheHeaderList) {
  for (const bool removeHeader : {false, true}) {
    SCOPED_TRACE(removeHeader);
    // The old host still holds the previous pass's calls and an edit that captured that pass's
    // locals by reference, so it is replaced before use.
    host_ = RecordingExecutorHost();
    const IHttpMessagePtr response = Response("<html>", true, "X-Track: 1\r\n");
    host_.advancedEdit = [&] {
      if (removeHeader) response->GetHeaders()->RemoveHeader("x-track");
    };
    EXPECT_EQ(Execute(TResponsePlanKind::rpPassThrough, *response),
              removeHeader ? TFilterDecision::rfdAllowAndModify : TFilterDecision::rfdAllow);
    EXPECT_EQ(host_.calls, (Calls{"ApplyAdvancedRules", "ApplyNotModifiedCsp(2)", "Report"}));
  }
}

// For a pass-through plan the rule's block travels in blockResponse_ and the report while the
// decision stays rfdAllow. The HTML and full-processing kinds give rfdModify in the same case.
TEST_F(ResponseExecutorTest, PassThroughReturnsARuleBlockBesideTheDecision) {
  host_.advancedBlock = CreateRedirectResponse("https://page.example/", false);
  const IHttpMessagePtr response = Response();
  EXPECT_EQ(Execute(TResponsePlanKind::rpPassThrough, *response), TFilterDecision::rfdAllow);
  EXPECT_EQ(blockResponse_, host_.advancedBlock);
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].first, host_.advancedBlock);
}

// For the prefix and stream kinds, when nothing was edited or no editor came back, a body of
// 262144 bytes still asks for more data, while 262145 bytes is logged as passed unedited and goes
// on to the advanced rules. A rule block cuts the sequence short: no document headers or CSP call
// follows it, only Report.
TEST_F(ResponseExecutorTest, HtmlKindsStepByStep) {
  const auto editor = std::make_shared<NoopEditor>();
  const IBlockResponsePtr block = CreateBlockResponse("no", 403, "text/plain");
  const struct {
    const char* name;
    TResponsePlanKind kind;
    std::size_t bodySize;
    bool edited;
    bool withEditor;
    bool ruleBlocks;
    TFilterDecision expected;
    Calls calls;
  } cases[] = {
      {"prefix edited",
       TResponsePlanKind::rpInjectPrefix,
       10,
       true,
       false,
       false,
       TFilterDecision::rfdAllowAndModify,
       {"EditBufferedHtml", "ApplyAdvancedRules", "ApplyDocumentHeaders(2)", "Report"}},
      {"prefix at the wait limit",
       TResponsePlanKind::rpInjectPrefix,
       262144,
       false,
       false,
       false,
       TFilterDecision::rfdMoreDataReqired,
       {"EditBufferedHtml"}},
      {"prefix past the wait limit",
       TResponsePlanKind::rpInjectPrefix,
       262145,
       false,
       false,
       false,
       TFilterDecision::rfdAllow,
       {"EditBufferedHtml", "LogPassedUnedited(262145)", "ApplyAdvancedRules",
        "ApplyNotModifiedCsp(2)", "Report"}},
      {"prefix with a rule block",
       TResponsePlanKind::rpInjectPrefix,
       10,
       true,
       false,
       true,
       TFilterDecision::rfdModify,
       {"EditBufferedHtml", "ApplyAdvancedRules", "Report"}},
      {"stream",
       TResponsePlanKind::rpStreamEdit,
       10,
       false,
       true,
       false,
       TFilterDecision::rfdStreamModify,
       {"StartStreamedHtmlEdit", "ApplyAdvancedRules", "ApplyDocumentHeaders(2)",
        "SetStreamEditor"}},
      {"stream without an editor, at the wait limit",
       TResponsePlanKind::rpStreamEdit,
       262144,
       false,
       false,
       false,
       TFilterDecision::rfdMoreDataReqired,
       {"StartStreamedHtmlEdit"}},
      {"stream without an editor, past the wait limit",
       TResponsePlanKind::rpStreamEdit,
       262145,
       false,
       false,
       false,
       TFilterDecision::rfdAllow,
       {"StartStreamedHtmlEdit", "LogPassedUnedited(262145)", "ApplyAdvancedRules",
        "ApplyNotModifiedCsp(2)", "Report"}},
      {"stream with a rule block",
       TResponsePlanKind::rpStreamEdit,
       10,
       false,
       true,
       true,
       TFilterDecision::rfdModify,
       {"StartStreamedHtmlEdit", "ApplyAdvancedRules", "Report"}},
      {"full, nothing changed",
       TResponsePlanKind::rpFullProcessing,
       10,
       false,
       false,
       false,
       TFilterDecision::rfdAllow,
       {"ApplyAdvancedRules", "ApplyNotModifiedCsp(2)", "HasHtmlFilter", "Report"}},
      {"full with a rule block",
       TResponsePlanKind::rpFullProcessing,
       10,
       false,
       false,
       true,
       TFilterDecision::rfdModify,
       {"ApplyAdvancedRules", "Report"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    host_ = RecordingExecutorHost();
    // The fixture's member would otherwise carry the block of an earlier row into a row that
    // expects null.
    blockResponse_ = nullptr;
    host_.edited = row.edited;
    host_.editor = row.withEditor ? editor : nullptr;
    host_.advancedBlock = row.ruleBlocks ? block : nullptr;
    const IHttpMessagePtr response = Response(std::string(row.bodySize, 'x'));
    EXPECT_EQ(Execute(row.kind, *response), row.expected);
    EXPECT_EQ(host_.calls, row.calls);
    EXPECT_EQ(blockResponse_, row.ruleBlocks ? block : nullptr);
    // In the row for a stream with a rule block an editor was started, yet it must not reach
    // SetStreamEditor.
    EXPECT_EQ(host_.setEditor, row.expected == TFilterDecision::rfdStreamModify ? editor : nullptr);
  }
}

// With an HTML filter and a complete page, both calls that take the CSP count appear:
// ApplyNotModifiedCsp before the edit and ApplyDocumentHeaders after it. The edit gives rfdModify
// here, where an edited prefix gives rfdAllowAndModify.
TEST_F(ResponseExecutorTest, FullProcessingEditsTheWholePage) {
  host_.htmlFilter = true;
  host_.edited = true;
  const IHttpMessagePtr response = Response("<html>", false);
  EXPECT_EQ(Execute(TResponsePlanKind::rpFullProcessing, *response), TFilterDecision::rfdModify);
  EXPECT_EQ(host_.calls, (Calls{"ApplyAdvancedRules", "ApplyNotModifiedCsp(2)", "HasHtmlFilter",
                                "EditBufferedHtml", "ApplyDocumentHeaders(2)", "Report"}));
}

TEST_F(ResponseExecutorTest, FullProcessingFollowsABodyRewrite) {
  const IHttpMessagePtr response = Response("one", false, "Content-Type: text/plain\r\n");
  // Old and new body are both three characters long, so the rewrite cannot be noticed from the
  // length alone.
  host_.advancedEdit = [&] { response->GetContent()->SetContentAsString("two"); };
  EXPECT_EQ(Execute(TResponsePlanKind::rpFullProcessing, *response), TFilterDecision::rfdModify);
}

// A gzip body that was unpacked on load gets the same answer as a plan for the full body, even for
// kinds that work on partial bodies: rfdModify with no host call.
TEST_F(ResponseExecutorTest, DecompressedBodiesAreProcessedWhole) {
  const IHttpMessagePtr response =
      Response(test::Gzip("<html>"), true,
               "Content-Type: application/xhtml+xml\r\nContent-Encoding: gzip\r\n");
  ASSERT_TRUE(response->GetContent()->WasDecompressedOnLoad());
  for (const TResponsePlanKind kind :
       {TResponsePlanKind::rpInjectPrefix, TResponsePlanKind::rpStreamEdit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    host_ = RecordingExecutorHost();
    EXPECT_EQ(Execute(kind, *response), TFilterDecision::rfdModify);
    EXPECT_TRUE(host_.calls.empty());
  }
}

TEST_F(ResponseExecutorTest, AHostFailureLeavesTheExecutor) {
  const struct {
    const char* step;
    TResponsePlanKind kind;
  } cases[] = {
      {"GetHeaderBlockResponse", TResponsePlanKind::rpBlock},
      {"Report", TResponsePlanKind::rpBlock},
      {"ApplyAdvancedRules", TResponsePlanKind::rpPassThrough},
      {"ApplyNotModifiedCsp(2)", TResponsePlanKind::rpPassThrough},
      {"EditBufferedHtml", TResponsePlanKind::rpInjectPrefix},
      {"ApplyDocumentHeaders(2)", TResponsePlanKind::rpInjectPrefix},
      {"StartStreamedHtmlEdit", TResponsePlanKind::rpStreamEdit},
      {"SetStreamEditor", TResponsePlanKind::rpStreamEdit},
      {"HasHtmlFilter", TResponsePlanKind::rpFullProcessing},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.step);
    host_ = RecordingExecutorHost();
    // Edited output and an editor are set for all rows, because without them the prefix plan would
    // not reach ApplyDocumentHeaders(2) and the stream plan would not reach SetStreamEditor.
    host_.edited = true;
    host_.editor = std::make_shared<NoopEditor>();
    host_.throwAt = row.step;
    const IHttpMessagePtr response = Response();
    EXPECT_THROW(Execute(row.kind, *response), std::runtime_error);
    // No call may follow the failing one; a failed ApplyAdvancedRules, for example, is not
    // followed by Report.
    EXPECT_EQ(host_.calls.back(), row.step);
  }
}

}  // namespace
}  // namespace veq
