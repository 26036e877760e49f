/*
 * Tests a single transaction: its states, idle time and age, its status code, and what it derives
 * from the request and response it holds. Messages are built from a kit object type, a first line
 * and a header block, and time comes from the fake clock. The request goes in before the response,
 * because the response takes its URL, method and request type from it, and because a different
 * request clears what the last exchange left behind.
 */
#include "http/transactions/http_transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/http/kit_objects.h"
#include "tests/http/transactions/fake_clock.h"

namespace veq {
namespace {

using test::MakeMessage;

IHttpMessagePtr Request(std::string_view status, std::string_view headers) {
  return MakeMessage(PF_OBJECT_HTTP_REQUEST, status, headers);
}

// The default header block is the blank line alone, which makes a response without headers.
IHttpMessagePtr ResponseOf(std::string_view status, std::string_view headers = "\r\n") {
  return MakeMessage(PF_OBJECT_HTTP_RESPONSE, status, headers);
}

class HttpTransactionTest : public ::testing::Test {
 protected:
  test::RecordingKit kit_;
  test::FakeClock clock_;
};

TEST_F(HttpTransactionTest, ANewTransactionHasNothingYet) {
  THttpTransaction transaction(0, 1234, clock_.Clock());
  EXPECT_EQ(transaction.GetConnectionId(), 1234);
  EXPECT_EQ(transaction.GetStreamId(), 0);
  EXPECT_EQ(transaction.GetState(), TTransactionState::tsNew);
  EXPECT_FALSE(transaction.GetIsHttp2());
  EXPECT_FALSE(transaction.HasRequest());
  EXPECT_FALSE(transaction.HasResponse());
  EXPECT_EQ(transaction.GetURL(), "");
  EXPECT_EQ(transaction.GetMethod(), "");
  EXPECT_EQ(transaction.GetHost(), "");
  EXPECT_EQ(transaction.GetStatusCode(), 0);
  EXPECT_EQ(transaction.GetSourceDomain(), "");
  EXPECT_FALSE(transaction.IsDocumentRequest());
  // NotSet means that there is no message at all; a transaction that holds only a response reports
  // Unknown instead.
  EXPECT_EQ(transaction.GetRequestType(), TRequestType::NotSet);  // no absent request is read
  EXPECT_EQ(transaction.GetContext(), nullptr);
  EXPECT_EQ(transaction.GetStreamEditor(), nullptr);
  EXPECT_EQ(transaction.GetAgeSeconds(), 0);
  // Before any request is set, the stream id decides: 5 means HTTP/2, while the stream 0 above
  // does not. A request set later overrides this.
  EXPECT_TRUE(THttpTransaction(5, 1234).GetIsHttp2());
}

TEST_F(HttpTransactionTest, StatesAndFinish) {
  THttpTransaction transaction(0, 1, clock_.Clock());
  // The rows run in order on one transaction, so each mark is also a move from the state before
  // it, even from completed to error.
  const struct {
    void (THttpTransaction::*mark)();
    TTransactionState state;
    bool finished;
  } steps[] = {
      {&THttpTransaction::MarkRequestSent, TTransactionState::tsRequestSent, false},
      {&THttpTransaction::MarkResponseReceived, TTransactionState::tsResponseReceived, false},
      {&THttpTransaction::MarkCompleted, TTransactionState::tsCompleted, true},
      {&THttpTransaction::MarkError, TTransactionState::tsError, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.state));
    (transaction.*step.mark)();
    EXPECT_EQ(transaction.GetState(), step.state);
    EXPECT_EQ(transaction.IsFinished(), step.finished);
  }
}

TEST_F(HttpTransactionTest, TimesOutOnlyPastTheLimit) {
  THttpTransaction transaction(0, 1, clock_.Clock());
  // The limit itself is not past it: 60 s idle is within a limit of 60 but beyond one of 59.
  clock_.Advance(60);
  EXPECT_FALSE(transaction.HasTimedOut(60));
  EXPECT_TRUE(transaction.HasTimedOut(59));
  clock_.AdvanceMilliseconds(999);  // still 60 whole seconds
  EXPECT_FALSE(transaction.HasTimedOut(60));
  EXPECT_EQ(transaction.GetAgeSeconds(), 60);

  // Activity restarts the idle time but not the age. The clock stands at 60.999 s here, so ten
  // more seconds give 10 s idle and an age of 70.999 s, which is cut to 70.
  transaction.MarkStreamActivity();
  clock_.Advance(10);
  EXPECT_FALSE(transaction.HasTimedOut(10));
  EXPECT_TRUE(transaction.HasTimedOut(9));
  EXPECT_EQ(transaction.GetAgeSeconds(), 70);  // age counts from creation

  transaction.SetStreamEditor(std::make_shared<test::NullStreamEditor>());  // activity too
  EXPECT_FALSE(transaction.HasTimedOut(0));
}

TEST_F(HttpTransactionTest, StatusCodes) {
  // In HTTP/1 the code is the second word of the status line. In HTTP/2 the first line carries the
  // stream id and the code comes from the ":status" header. A code that is missing or no number
  // gives 0 in both.
  const struct {
    const char* name;
    int type;
    const char* status;
    const char* headers;
    int code;
  } cases[] = {
      {"http/1.1 204", PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 204 No Content\r\n", "\r\n", 204},
      {"http/1.1 without reason", PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 404\r\n", "\r\n", 404},
      {"status line alone", PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1\r\n", "\r\n", 0},
      {"code no number", PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 OK\r\n", "\r\n", 0},
      {"http/2", PF_OBJECT_HTTP2_RESPONSE, "x-exhdr-streamid: 3\r\n", ":status: 302\r\n\r\n", 302},
      {"http/2 no number", PF_OBJECT_HTTP2_RESPONSE, "x-exhdr-streamid: 3\r\n",
       ":status: abc\r\n\r\n", 0},
      {"http/2 no status", PF_OBJECT_HTTP2_RESPONSE, "x-exhdr-streamid: 3\r\n",
       "content-type: text/html\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpTransaction transaction(0, 1, clock_.Clock());
    // No request is set, so the code has to come from the response alone.
    transaction.SetResponse(MakeMessage(c.type, c.status, c.headers));
    EXPECT_EQ(transaction.GetStatusCode(), c.code);
  }
}

TEST_F(HttpTransactionTest, ASecondRequestResetsOnlyWhenItIsAnotherMessage) {
  THttpTransaction transaction(0, 1, clock_.Clock());
  const IHttpMessagePtr first = Request("GET /a HTTP/1.1\r\n", "Host: a.test\r\n\r\n");
  transaction.SetRequest(first);
  transaction.SetResponse(ResponseOf("HTTP/1.1 200 OK\r\n"));
  transaction.SetContext(std::make_shared<TFilterContext>());
  transaction.SetStreamEditor(std::make_shared<test::NullStreamEditor>());
  transaction.MarkResponseReceived();

  // Setting the message that is already held must leave the exchange as it is: response, context,
  // editor and state all survive.
  transaction.SetRequest(first);
  EXPECT_TRUE(transaction.HasResponse());
  EXPECT_NE(transaction.GetContext(), nullptr);
  EXPECT_NE(transaction.GetStreamEditor(), nullptr);
  EXPECT_EQ(transaction.GetState(), TTransactionState::tsResponseReceived);

  // A different request starts a new exchange on the same transaction. Response, context and
  // editor are dropped and the state returns to tsNew, so nothing that belonged to "/a" is applied
  // to "/b".
  transaction.SetRequest(Request("GET /b HTTP/1.1\r\n", "Host: a.test\r\n\r\n"));
  EXPECT_FALSE(transaction.HasResponse());
  EXPECT_EQ(transaction.GetContext(), nullptr);
  EXPECT_EQ(transaction.GetStreamEditor(), nullptr);
  EXPECT_EQ(transaction.GetState(), TTransactionState::tsNew);
  // The URL is put together from the Host header and the path in the request line.
  EXPECT_EQ(transaction.GetURL(), "http://a.test/b");
}

TEST_F(HttpTransactionTest, TheRequestDecidesHttp2) {
  THttpTransaction transaction(0, 1, clock_.Clock());
  // The object type of the request outweighs the stream id in both directions: stream 0 becomes
  // HTTP/2 here, and stream 3 below turns out not to be.
  transaction.SetRequest(MakeMessage(PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: 3\r\n",
                                     ":method: GET\r\n:authority: a.test\r\n:path: /\r\n\r\n"));
  EXPECT_TRUE(transaction.GetIsHttp2());
  THttpTransaction onStream(3, 1, clock_.Clock());
  onStream.SetRequest(Request("GET / HTTP/1.1\r\n", "Host: a.test\r\n\r\n"));
  EXPECT_FALSE(onStream.GetIsHttp2());
}

TEST_F(HttpTransactionTest, TheResponseTakesUrlMethodAndRequestTypeFromTheRequest) {
  THttpTransaction transaction(0, 1, clock_.Clock());
  transaction.SetRequest(Request("POST /api/app.js HTTP/1.1\r\n",
                                 "Host: www.a.test\r\nSec-Fetch-Dest: script\r\n\r\n"));
  const IHttpMessagePtr response =
      ResponseOf("HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n\r\n");
  // On its own the response has no request type, even with a Content-Type of text/html. Once
  // attached it reports Script, which comes from the request's "Sec-Fetch-Dest: script".
  EXPECT_EQ(response->GetRequestType(), TRequestType::Unknown);
  transaction.SetResponse(response);
  EXPECT_EQ(response->GetURL(), "http://www.a.test/api/app.js");
  EXPECT_EQ(response->GetMethod(), "POST");
  EXPECT_EQ(response->GetRequestType(), TRequestType::Script);
  EXPECT_EQ(transaction.GetRequestType(), TRequestType::Script);
  EXPECT_EQ(transaction.GetURL(), "http://www.a.test/api/app.js");
  EXPECT_EQ(transaction.GetMethod(), "POST");
  EXPECT_EQ(transaction.GetHost(), "www.a.test");
  EXPECT_EQ(response->GetHost(), "www.a.test");
  EXPECT_EQ(response->GetPath(), "/api/app.js");
  EXPECT_EQ(response->GetProtocol(), "http://");

  // The response reads the request's URL until its own is set, which leaves the request's.
  const IHttpMessagePtr request = transaction.GetRequest();
  response->SetURL("https://b.test/other");
  EXPECT_EQ(response->GetHost(), "b.test");
  EXPECT_EQ(request->GetURL(), "http://www.a.test/api/app.js");
  EXPECT_EQ(request->GetHost(), "www.a.test");
  EXPECT_EQ(transaction.GetURL(), "http://www.a.test/api/app.js");

  // Without a request there is nothing to take over: the response's URL stays empty and the type
  // stays Unknown.
  THttpTransaction alone(0, 2, clock_.Clock());
  const IHttpMessagePtr lone = ResponseOf("HTTP/1.1 200 OK\r\n");
  alone.SetResponse(lone);
  EXPECT_EQ(lone->GetURL(), "");
  EXPECT_EQ(alone.GetRequestType(), TRequestType::Unknown);
}

TEST_F(HttpTransactionTest, SourceDomains) {
  const struct {
    const char* name;
    const char* headers;
    const char* domain;
    bool document;
  } cases[] = {
      {"document", "Host: www.page.test\r\nSec-Fetch-Dest: document\r\n\r\n", "page.test", true},
      {"frame", "Host: www.frame.test\r\nSec-Fetch-Dest: iframe\r\n\r\n", "", true},
      {"referer", "Host: cdn.test\r\nReferer: https://www.page.test/a/b?c\r\n\r\n", "page.test",
       false},
      {"origin", "Host: cdn.test\r\nOrigin: https://app.page.test\r\n\r\n", "app.page.test", false},
      {"referer before origin",
       "Host: cdn.test\r\nReferer: http://r.test/\r\nOrigin: https://o.test\r\n\r\n", "r.test",
       false},
      {"document host in one spelling", "Host: WWW.Page.Test.\r\nSec-Fetch-Dest: document\r\n\r\n",
       "page.test", true},
      {"document on a port of its own",
       "Host: www.page.test:8443\r\nSec-Fetch-Dest: document\r\n\r\n", "page.test", true},
      {"referer host in one spelling",
       "Host: cdn.test\r\nReferer: http://WWW.Page.Test.:80/\r\n\r\n", "page.test", false},
      {"neither", "Host: cdn.test\r\n\r\n", "", false},
      {"referer no url", "Host: cdn.test\r\nReferer: not a url\r\n\r\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpTransaction transaction(0, 1, clock_.Clock());
    // The path ends in ".js" in every row, so the headers alone make the difference, and
    // "Sec-Fetch-Dest: document" outweighs the extension.
    transaction.SetRequest(Request("GET /x.js HTTP/1.1\r\n", c.headers));
    EXPECT_EQ(transaction.GetSourceDomain(), c.domain);
    EXPECT_EQ(transaction.IsDocumentRequest(), c.document);
  }
}

TEST_F(HttpTransactionTest, PlainFields) {
  THttpTransaction transaction(0, 1, clock_.Clock());
  transaction.SetIsSecure(true);
  transaction.SetAppFilename("chromium");
  const auto context = std::make_shared<TFilterContext>();
  transaction.SetContext(context);
  const auto editor = std::make_shared<test::NullStreamEditor>();
  transaction.SetStreamEditor(editor);
  EXPECT_TRUE(transaction.GetIsSecure());
  EXPECT_EQ(transaction.GetAppFilename(), "chromium");
  // Pointers are compared, so the very objects that were set must come back, not copies of them.
  EXPECT_EQ(transaction.GetContext(), context);
  EXPECT_EQ(transaction.GetStreamEditor(), editor);
  // The clock has not moved since construction, so its present reading equals the creation time.
  EXPECT_EQ(transaction.GetCreatedTime(), clock_.Clock()());
}

}  // namespace
}  // namespace veq
