/*
 * Hands the filter adapter whole and partial HTTP objects and checks three things for each answer
 * of a handler: the verdict returned to the kit, what was posted, and whether the transaction
 * stays open. A test connects an endpoint, opens an exchange with a passed request if it needs a
 * response filtered, and then calls Whole or Part. Posted objects are collected in `kit_`, which
 * has to be cleared between steps because Classify judges all that was posted since. Edits to a
 * part are written into the object itself, so the streaming tests read the object's own streams.
 */
#include "core/adapters/filter_adapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/adapters/adapter_fixture.h"

namespace veq {
namespace {

using test::KitObject;
using test::kRequestHeaders;
using test::kRequestLine;
using test::kResponseBody;
using test::kResponseHeaders;
using test::kResponseLine;
using test::PostedCopy;
using D = TFilterDecision;

// What reached the kit from the adapter for the object under test.
enum class TSentAs { Nothing, AsItCame, Edited, Block };

// An editor that upper-cases each part; `bypassAt` ends editing at that part (1-based).
class UpperCaseBodyEditor final : public IStreamEditor {
 public:
  // The default 0 means no bypass, since the counter is already 1 when the first part is compared.
  explicit UpperCaseBodyEditor(int bypassAt = 0) : bypassAt_(bypassAt) {}
  void ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) override {
    // The part that asks for bypass is still edited: the flag concerns what follows it. Only parts
    // that reach this method count, and the adapter does not pass the one on which the handler set
    // the editor.
    bypass = ++parts_ == bypassAt_;
    edited = Upper(chunk);
  }
  // Takes the bytes that came with the whole object at the end; the marker tells this call apart
  // from ProcessChunk, as in "e" becoming "E<!--end-->".
  void Finish(std::string_view lastChunk, std::string& edited) override {
    edited = Upper(lastChunk) + "<!--end-->";
  }

 private:
  static std::string Upper(std::string_view text) {
    std::string upper(text);
    // std::toupper is undefined for negative values, hence the step through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  const int bypassAt_;
  int parts_ = 0;
};

// Adds to the shared fixture a handler that can give any answer and a way to sort what the adapter
// posted. The handler leaves a mark in the message whatever it answers, so the mark in the posted
// copy shows whether the adapter carried the edit out.
class FilterAdapterTest : public test::AdapterFixture<TNFSDKFilterAdapter> {
 protected:
  // A whole request on the endpoint that the handlers pass, leaving its transaction open.
  void OpenExchange(ENDPOINT_ID id) {
    // Uses whichever request handler is set at the time, so a test that wants the exchange open
    // must not have a blocking one in place yet.
    KitObject request(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
    ASSERT_TRUE(Whole(id, request));
    // The request was posted on to the kit; without this it would be counted along with the object
    // under test.
    kit_.Forget();
  }

  // Handlers that mark the message they see, answer `decision` and, with `block`, a block
  // response; `calls` counts them.
  void Answer(D decision, bool block) {
    const auto handler = [this, decision, block](
                             TNFSDKFilterAdapter& sender, const IHttpTransactionPtr& transaction,
                             TFilterDecision& answer, IBlockResponsePtr& blockResponse,
                             const IFilterContextPtr&, bool partial) {
      ++calls_;
      lastPartial_ = partial;
      // A request and its response share one transaction, so the presence of a response tells
      // which of the two is being filtered. This lets one handler serve both events.
      const IHttpMessagePtr message =
          transaction->HasResponse() ? transaction->GetResponse() : transaction->GetRequest();
      // Set even when the answer is rfdAllow. The edit must then not show: a request answered
      // rfdAllow is posted without the header, one answered rfdAllowAndModify with it.
      message->GetHeaders()->SetHeader("x-edited", "1", false);
      answer = decision;
      // Independent of `decision`, so a row can combine a block response with rfdAllow or
      // rfdModify and show that the block wins.
      if (block) {
        blockResponse =
            sender.CreateBlockingResponse(*message, "Blocked by test", 403, "text/plain");
      }
    };
    // One handler goes to both events, and each call of Answer replaces the previous pair.
    adapter_.SetOnFilterRequest(handler);
    adapter_.SetOnFilterResponse(handler);
  }

  static TSentAs Classify(const std::vector<PostedCopy>& posted, const KitObject& object) {
    if (posted.empty()) return TSentAs::Nothing;
    // More than one post fits no outcome, so a row that expects a post fails on it.
    if (posted.size() != 1) return TSentAs::Nothing;
    // Objects are told apart by their handle. Another handle than the one passed in means that the
    // adapter made the object itself, and only a 403 status line is accepted as the block.
    if (posted[0].Object != object.Get()) {
      return posted[0].Status.starts_with("HTTP/1.1 403") ? TSentAs::Block : TSentAs::Nothing;
    }
    // Reads the headers as they were copied when posted, so an edit made to the object later does
    // not count.
    return posted[0].Headers.find("x-edited") != std::string::npos ? TSentAs::Edited
                                                                   : TSentAs::AsItCame;
  }

  // Written by the handlers that Answer installs; a test that sets its own handler keeps its own
  // records.
  int calls_ = 0;
  bool lastPartial_ = false;
};

// The answer table: each event answer carried out for each kind of object.
TEST_F(FilterAdapterTest, CarriesOutEachAnswerForEachKindOfObject) {
  // A block ends the transaction in every kind of row. Otherwise a request keeps it open for the
  // response, a whole response ends it, and a part of a response keeps it just for the answers
  // that need more of the body: more data, modify and stream.
  const struct {
    const char* name;
    bool response;
    bool part;
    D decision;
    bool block;
    // Parts are expected to post nothing unless they are blocked, because the kit acts on the
    // returned verdict.
    TSentAs sent;
    int answer;  // a part's verdict; 1 for a whole object consumed
    // Whether the transaction is still open after the object.
    bool kept;
  } rows[] = {
      {"request block", false, false, D::rfdAllow, true, TSentAs::Block, 1, false},
      {"request allow", false, false, D::rfdAllow, false, TSentAs::AsItCame, 1, true},
      {"request allow+modify", false, false, D::rfdAllowAndModify, false, TSentAs::Edited, 1, true},
      {"request more data", false, false, D::rfdMoreDataReqired, false, TSentAs::AsItCame, 1, true},
      {"request modify", false, false, D::rfdModify, false, TSentAs::Edited, 1, true},
      {"request stream", false, false, D::rfdStreamModify, false, TSentAs::AsItCame, 1, true},
      {"request part block", false, true, D::rfdModify, true, TSentAs::Block, 4, false},
      {"request part allow", false, true, D::rfdAllow, false, TSentAs::Nothing, 3, true},
      {"request part allow+modify", false, true, D::rfdAllowAndModify, false, TSentAs::Nothing, 5,
       true},
      {"request part more data", false, true, D::rfdMoreDataReqired, false, TSentAs::Nothing, 0,
       true},
      {"request part modify", false, true, D::rfdModify, false, TSentAs::Nothing, 1, true},
      {"request part stream", false, true, D::rfdStreamModify, false, TSentAs::Nothing, 3, true},
      {"response block", true, false, D::rfdAllow, true, TSentAs::Block, 1, false},
      {"response allow", true, false, D::rfdAllow, false, TSentAs::AsItCame, 1, false},
      {"response allow+modify", true, false, D::rfdAllowAndModify, false, TSentAs::Edited, 1,
       false},
      {"response more data", true, false, D::rfdMoreDataReqired, false, TSentAs::AsItCame, 1,
       false},
      {"response modify", true, false, D::rfdModify, false, TSentAs::Edited, 1, false},
      {"response stream", true, false, D::rfdStreamModify, false, TSentAs::AsItCame, 1, false},
      {"response part block", true, true, D::rfdAllow, true, TSentAs::Block, 4, false},
      {"response part allow", true, true, D::rfdAllow, false, TSentAs::Nothing, 3, false},
      {"response part allow+modify", true, true, D::rfdAllowAndModify, false, TSentAs::Nothing, 5,
       false},
      {"response part more data", true, true, D::rfdMoreDataReqired, false, TSentAs::Nothing, 0,
       true},
      {"response part modify", true, true, D::rfdModify, false, TSentAs::Nothing, 1, true},
      {"response part stream", true, true, D::rfdStreamModify, false, TSentAs::Nothing, 7, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ENDPOINT_ID id = Connect();
    // The request that opens the exchange has to pass unblocked, so the row's own answer is
    // installed only after it.
    Answer(D::rfdAllow, false);
    if (row.response) OpenExchange(id);
    Answer(row.decision, row.block);
    // Opening the exchange has already called the handler once in the response rows.
    calls_ = 0;

    const KitObject object =
        row.response
            ? KitObject(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody)
            : KitObject(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
    // Brings both entry points to one number: a part gives its verdict, a whole object 1 when
    // consumed and 0 when not.
    const int answer = row.part ? Part(id, object) : (Whole(id, object) ? 1 : 0);
    EXPECT_EQ(answer, row.answer);
    // Exactly one call: the handler must not be skipped, nor asked twice about the same object.
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(lastPartial_, row.part);
    EXPECT_EQ(Classify(kit_.Posted(), object), row.sent);
    EXPECT_EQ(adapter_.TransactionCount(), row.kept ? 1 : 0);
    // A part sent on by the kit carries the edits the adapter wrote into it.
    if (row.part && (row.answer == PF_PART_SEND_AND_BYPASS)) {
      // Nothing was posted for the part, so its edit has to be in the object that the kit sends
      // on.
      EXPECT_NE(object.Stream(PF_HTTP_STREAM_HEADERS).find("x-edited"), std::string::npos);
    }
    if (row.response && row.part && row.decision == D::rfdStreamModify) {
      // The length of a body edited on the way is not known when its head leaves, so the announced
      // one has to go. The body is unchanged here because this handler sets no editor.
      EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS).find("Content-Length"), std::string::npos);
      EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), kResponseBody);
    }
    // Ends the transactions that some rows leave open; otherwise the next row's count would not
    // start from zero.
    Close(id);
    kit_.Forget();
  }
}

TEST_F(FilterAdapterTest, AThrowingHandlerCountsAsAllowButItsBlockResponseStands) {
  const ENDPOINT_ID id = Connect();
  adapter_.SetOnFilterRequest([](TNFSDKFilterAdapter&, const IHttpTransactionPtr&,
                                 TFilterDecision& decision, IBlockResponsePtr&,
                                 const IFilterContextPtr&, bool) {
    // An answer given before the exception does not count: the request goes on as if it had been
    // allowed, and its transaction stays open.
    decision = D::rfdModify;
    throw std::runtime_error("boom");
  });
  const KitObject request(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  EXPECT_TRUE(Whole(id, request));
  EXPECT_EQ(Classify(kit_.Posted(), request), TSentAs::AsItCame);
  // A failing handler is reported with the exception's text and the URL, at level 1, while the
  // blocked lines use level 0.
  EXPECT_TRUE(Logged(1, "OnFilterRequest failed: boom url=http://example.org/page"));
  EXPECT_EQ(adapter_.TransactionCount(), 1);
  kit_.Forget();

  // Goes on with the transaction that the request above left open, this time with a handler that
  // fails after making its block response.
  adapter_.SetOnFilterResponse(
      [](TNFSDKFilterAdapter& sender, const IHttpTransactionPtr& transaction, TFilterDecision&,
         IBlockResponsePtr& blockResponse, const IFilterContextPtr&, bool) {
        // Assigned before the throw and still carried out: losing the answer to an exception does
        // not undo a block.
        blockResponse = sender.CreateBlockingResponse(*transaction->GetRequest(), "Blocked by test",
                                                      403, "text/plain");
        throw std::runtime_error("late");
      });
  const KitObject response(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody);
  EXPECT_TRUE(Whole(id, response));
  EXPECT_EQ(Classify(kit_.Posted(), response), TSentAs::Block);
  // For a response the line also gives the bytes at hand and the announced length, both 5 for
  // "hello", and the content type.
  EXPECT_TRUE(Logged(1,
                     "OnFilterResponse failed: late url=http://example.org/page body=5 "
                     "advertised=5 type=text/html"));
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

TEST_F(FilterAdapterTest, AnInterimResponsePassesAndTheExchangeGoesOnUntilSwitchingProtocols) {
  const ENDPOINT_ID id = Connect();
  OpenExchange(id);
  int responses = 0;
  adapter_.SetOnFilterResponse([&](TNFSDKFilterAdapter&, const IHttpTransactionPtr&,
                                   TFilterDecision&, IBlockResponsePtr&, const IFilterContextPtr&,
                                   bool) { ++responses; });

  // A 100 answer is not the final response. If it ended the transaction, the real response would
  // find no exchange to belong to.
  const KitObject interim(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 100 Continue\r\n", "\r\n", "");
  EXPECT_TRUE(Whole(id, interim));
  EXPECT_EQ(Classify(kit_.Posted(), interim), TSentAs::AsItCame);
  EXPECT_EQ(adapter_.TransactionCount(), 1);
  // The filter handler is not asked about an interim response, which is why the count is still 0
  // here and 1 after the next object.
  EXPECT_EQ(responses, 0);
  kit_.Forget();

  // Also a 1xx status, but no further HTTP response follows it on this exchange. It is therefore
  // treated as final: shown to the handler, passed on, and the transaction ends.
  const KitObject switching(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 101 Switching Protocols\r\n",
                            "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "");
  EXPECT_TRUE(Whole(id, switching));
  EXPECT_EQ(Classify(kit_.Posted(), switching), TSentAs::AsItCame);
  EXPECT_EQ(responses, 1);
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

TEST_F(FilterAdapterTest, AnHttp2BlockResponseGoesOutOnTheRequestsStream) {
  const ENDPOINT_ID id = Connect();
  Answer(D::rfdAllow, true);
  // Stream 0 names HTTP/2 stream 5. The block has to go out under the same number, or the client
  // could not match it to its request.
  const KitObject request(PF_OBJECT_HTTP2_REQUEST, test::Http2Line(5),
                          ":method: GET\r\n:authority: example.org\r\n:path: /ad.js\r\n\r\n", "");
  EXPECT_TRUE(Whole(id, request));
  const std::vector<PostedCopy> posted = kit_.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Id, id);
  EXPECT_EQ(posted[0].Type, PF_OBJECT_HTTP2_RESPONSE);
  EXPECT_EQ(posted[0].Status, "x-exhdr-streamid: 5\r\n");
  // HTTP/2 requires pseudo-headers to come before the regular ones, so the status has to be the
  // first line.
  EXPECT_TRUE(posted[0].Headers.starts_with(":status: 403\r\n")) << posted[0].Headers;
  EXPECT_EQ(posted[0].Body, "Blocked by test");
  EXPECT_EQ(adapter_.TransactionCount(), 0);
  // The request has no :scheme, yet its URL is logged with https. The HTTP/1.1 requests in the
  // other tests use the same port 443 and are logged with http.
  EXPECT_TRUE(Logged(0, "URL blocked: https://example.org/ad.js - Blocked by test"));
}

TEST_F(FilterAdapterTest, ABlockResponseWithoutBytesSendsItsReason) {
  const ENDPOINT_ID id = Connect();
  Answer(D::rfdAllow, true);
  const KitObject request(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  EXPECT_TRUE(Whole(id, request));
  const std::vector<PostedCopy> posted = kit_.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Type, PF_OBJECT_HTTP_RESPONSE);
  // The status line is sent with the code alone, without a reason phrase; the blocking reason goes
  // into the body.
  EXPECT_EQ(posted[0].Status, "HTTP/1.1 403\r\n");
  EXPECT_NE(posted[0].Headers.find("content-type: text/plain\r\n"), std::string::npos);
  // "Blocked by test" has 15 characters, so the length is taken from the reason that is sent as
  // the body.
  EXPECT_NE(posted[0].Headers.find("content-length: 15\r\n"), std::string::npos)
      << posted[0].Headers;
  EXPECT_EQ(posted[0].Body, "Blocked by test");
  EXPECT_TRUE(Logged(0, "URL blocked: http://example.org/page - Blocked by test"));
}

TEST_F(FilterAdapterTest, APartialRequestWithoutURLIsNotShownToTheHandler) {
  const ENDPOINT_ID id = Connect();
  // This answer would both edit and block, so any call of the handler would show in the checks
  // below.
  Answer(D::rfdModify, true);
  // There is no Host header, and so no URL to filter by. Five of the 100 announced body bytes have
  // come.
  const KitObject part(PF_OBJECT_HTTP_REQUEST, "POST /upload HTTP/1.1\r\n",
                       "Content-Length: 100\r\n\r\n", "first");
  // The kit is told to let the message through without further filtering, not to wait for more of
  // it.
  EXPECT_EQ(Part(id, part), PF_PART_BYPASS);
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(kit_.Posted().empty());
}

TEST_F(FilterAdapterTest, AModifiedResponsePartComesBackWholeWithTheSameContext) {
  const ENDPOINT_ID id = Connect();
  OpenExchange(id);
  std::vector<bool> partial;
  std::vector<IFilterContextPtr> contexts;
  adapter_.SetOnFilterResponse([&](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                   TFilterDecision& decision, IBlockResponsePtr&,
                                   const IFilterContextPtr& context, bool isPartialData) {
    // Both calls are recorded, because the test is about how the second relates to the first:
    // partial, then whole.
    partial.push_back(isPartialData);
    contexts.push_back(context);
    EXPECT_EQ(transaction->GetResponse()->IsPartial(), isPartialData);
    // Only the part gets an answer. On the whole object the decision keeps its initial value, and
    // the object is then posted as it came.
    if (isPartialData) decision = D::rfdModify;
  });
  const KitObject part(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "he");
  // rfdModify on a part asks the kit to collect the body: two of five bytes are here, and the
  // whole object follows in a second call.
  EXPECT_EQ(Part(id, part), PF_PART_FILTER);
  const KitObject whole(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody);
  EXPECT_TRUE(Whole(id, whole));

  EXPECT_EQ(partial, (std::vector<bool>{true, false}));
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_NE(contexts[0], nullptr);
  // The same context object both times, so what a handler noted there while seeing the part is
  // still at hand for the whole response.
  EXPECT_EQ(contexts[0], contexts[1]);
  EXPECT_EQ(Classify(kit_.Posted(), whole), TSentAs::AsItCame);
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

// The first part starts the edit; later parts go through the editor; the whole object ends it
// and is left for the kit to send.
TEST_F(FilterAdapterTest, AStreamedBodyGoesThroughTheEditorToItsEnd) {
  const ENDPOINT_ID id = Connect();
  OpenExchange(id);
  adapter_.SetOnFilterResponse([](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                  TFilterDecision& decision, IBlockResponsePtr&,
                                  const IFilterContextPtr&, bool) {
    // This handler sets the editor without running the first part through it, so "ab" is not
    // checked for upper case; the edit shows from the second part on.
    transaction->SetStreamEditor(std::make_shared<UpperCaseBodyEditor>());
    decision = D::rfdStreamModify;
  });
  const KitObject first(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "ab");
  EXPECT_EQ(Part(id, first), PF_PART_SEND_AND_CONTINUE);
  const KitObject second(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "cd");
  EXPECT_EQ(Part(id, second), PF_PART_SEND_AND_CONTINUE);
  // The edited bytes replace the part's body in place, and the verdict then has the kit send that
  // object.
  EXPECT_EQ(second.Stream(PF_HTTP_STREAM_BODY), "CD");
  const KitObject last(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "e");
  EXPECT_TRUE(Whole(id, last));
  // The whole object brings only what was left, "e", and goes through Finish and not ProcessChunk,
  // which the marker shows.
  EXPECT_EQ(last.Stream(PF_HTTP_STREAM_BODY), "E<!--end-->");
  // True for all three objects. The edited bytes travel in the objects themselves, so a post would
  // send them a second time.
  EXPECT_TRUE(kit_.Posted().empty());
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

TEST_F(FilterAdapterTest, AStreamEditorThatAsksForBypassEndsTheExchange) {
  const ENDPOINT_ID id = Connect();
  OpenExchange(id);
  adapter_.SetOnFilterResponse([](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                  TFilterDecision& decision, IBlockResponsePtr&,
                                  const IFilterContextPtr&, bool) {
    // Bypass at the editor's first part. That is the second object, because the part on which the
    // handler sets the editor does not go through it.
    transaction->SetStreamEditor(std::make_shared<UpperCaseBodyEditor>(1));
    decision = D::rfdStreamModify;
  });
  const KitObject first(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "ab");
  EXPECT_EQ(Part(id, first), PF_PART_SEND_AND_CONTINUE);
  const KitObject second(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "cd");
  EXPECT_EQ(Part(id, second), PF_PART_BYPASS);
  // The part that ended the editing still carries its edit; the bypass applies to what comes after
  // it.
  EXPECT_EQ(second.Stream(PF_HTTP_STREAM_BODY), "CD");
  // The adapter drops the transaction at once and does not wait for a whole object.
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

TEST_F(FilterAdapterTest, AResponseWithoutExchangeIsObservedAndPassed) {
  const ENDPOINT_ID id = Connect();
  std::vector<bool> seen;
  adapter_.SetOnProcessResponse([&](TNFSDKHttpAdapter&, const IHttpMessagePtr& message,
                                    const IHttpTransactionPtr& transaction,
                                    const IConnectionPtr& connection) {
    // One flag for three conditions: the observer gets the message and the connection, but a null
    // transaction, so an observer of responses has to allow for null.
    seen.push_back(message != nullptr && transaction == nullptr && connection != nullptr);
  });
  const KitObject response(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody);
  EXPECT_TRUE(Whole(id, response));
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_EQ(Classify(kit_.Posted(), response), TSentAs::AsItCame);
  EXPECT_TRUE(Logged(0, "Response " + std::to_string(id) + ":0"));
  // A part of such a response is let through as well, with a verdict in place of a post.
  EXPECT_EQ(Part(id, response), PF_PART_BYPASS);
}

}  // namespace
}  // namespace veq
