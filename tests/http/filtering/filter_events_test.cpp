// The request and response events over the service hosts, a real engine, settings and user
// lists: blocks counted once, the block page's way on, the allow-list, and input the adapter may
// hand over half made.

#include "http/filtering/filter_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/user/whitelist.h"
#include "http/filtering/frame_sources.h"
#include "http/filtering/page_secrets.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Loaded as list 1. The first rule has no $document, so it blocks scripts and frames from
// ads.example but not a page opened there; the two .org rules are the ones that block whole pages.
constexpr const char* kEventRules =
    "||ads.example^\n"
    "||example.org^$document\n"
    "||ample.org^$document\n"
    "||page.example/track.js\n";

// Drives the two event handlers as the service does, with a real engine behind them. The context
// is shared by the transaction and the handler call, so a loop has to replace context_ before it
// calls Transaction, or the flags of the row before would carry over.
class FilterEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { core_.LoadRules(kEventRules); }

  // A transaction with a request for the URL's host and path, of the type, with header lines.
  IHttpTransactionPtr Transaction(const std::string& host, const std::string& path,
                                  TRequestType type, const std::string& headerLines = "") {
    auto transaction = std::make_shared<THttpTransaction>(0, 1);
    // Makes the transaction's URL an https one, which the frame source and the log line in the
    // tests below depend on.
    transaction->SetIsSecure(true);
    IHttpMessagePtr request =
        test::MakeMessageWithBody(PF_OBJECT_HTTP_REQUEST, "GET " + path + " HTTP/1.1\r\n",
                                  "Host: " + host + "\r\n" + headerLines + "\r\n", "", false);
    request->SetRequestType(type);
    transaction->SetRequest(request);
    transaction->SetContext(context_);
    return transaction;
  }
  TFilterDecision Request(const IHttpTransactionPtr& transaction) {
    TFilterDecision decision = TFilterDecision::rfdAllow;
    // Cleared before each event, so a response left by an earlier call cannot be taken for the
    // result of this one.
    blockResponse_ = nullptr;
    FilterRequestEvent(core_, transaction, decision, blockResponse_, context_, false);
    return decision;
  }
  TFilterDecision Response(const IHttpTransactionPtr& transaction) {
    // Starting from a value other than rfdAllow makes an expected rfdAllow meaningful: the handler
    // must have set it.
    TFilterDecision decision = TFilterDecision::rfdAllowAndModify;  // the handler starts afresh
    blockResponse_ = nullptr;
    FilterResponseEvent(core_, transaction, decision, blockResponse_, context_, true);
    return decision;
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  IFilterContextPtr context_ = std::make_shared<TFilterContext>();
  IBlockResponsePtr blockResponse_;
};

TEST_F(FilterEventsTest, ABlockedScriptIsCountedOnceAndReported) {
  const IHttpTransactionPtr transaction = Transaction("ads.example", "/ad.js", TRequestType::Script,
                                                      "Referer: https://page.example/\r\n");
  EXPECT_EQ(Request(transaction), TFilterDecision::rfdModify);
  ASSERT_NE(blockResponse_, nullptr);
  EXPECT_EQ(blockResponse_->GetContentType(), "text/javascript");
  // One entry for list 1 with count 1; a second entry would mean the block was counted twice on
  // its way through the handler.
  EXPECT_EQ(core_.Counted(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
  EXPECT_EQ(core_.BlockCounter().Get("page.example", false), 1);
  ASSERT_EQ(core_.Reports().size(), 1u);
  // The report must carry the very object handed back to the caller, not an equal copy. The size
  // is asserted first because an empty list could not be indexed.
  EXPECT_EQ(core_.Reports()[0].blockResponse, blockResponse_);
  EXPECT_EQ(core_.Reports()[0].rule, nullptr);
}

// A block page's value lets one load of its own page through, and reaches no origin.
TEST_F(FilterEventsTest, AProceedValueLetsOneLoadOfItsOwnPageThrough) {
  // The values are issued for the address without the veq-proceed parameter, since that is the
  // address left once the parameter is cut off. The first row uses a spare value, so the row that
  // must pass has one no request has tried before.
  const std::string page = "https://example.org/p?q=1";
  const std::string ticket = core_.PageSecrets().IssueProceedTicket(page);
  const std::string spare = core_.PageSecrets().IssueProceedTicket(page);
  const std::string script = core_.PageSecrets().IssueProceedTicket("https://ads.example/ad.js");
  const struct {
    const char* name;
    std::string host;
    std::string path;
    TRequestType type;
    bool passes;
  } cases[] = {
      {"another page of the host", "example.org", "/other?veq-proceed=" + spare,
       TRequestType::Document, false},
      {"its page", "example.org", "/p?q=1&veq-proceed=" + ticket, TRequestType::Document, true},
      {"its page again", "example.org", "/p?q=1&veq-proceed=" + ticket, TRequestType::Document,
       false},
      {"a made-up value", "example.org", "/p?q=1&veq-proceed=" + std::string(32, 'a'),
       TRequestType::Document, false},
      {"a script", "ads.example", "/ad.js?veq-proceed=" + script, TRequestType::Script, false},
  };
  // The order of the rows matters: the page is loaded with its value first, and the same request
  // again must then be blocked because the value is spent. The script row has a value issued for
  // its exact address and is still blocked, as only page loads may use one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context_ = std::make_shared<TFilterContext>();
    const IHttpTransactionPtr transaction = Transaction(c.host, c.path, c.type);
    // The decision is rfdModify even for the load that passes, because cutting out the parameter
    // changes the request. Whether it was blocked shows only in blockResponse_.
    EXPECT_EQ(Request(transaction), TFilterDecision::rfdModify);
    EXPECT_EQ(blockResponse_ == nullptr, c.passes);
    EXPECT_EQ(context_->GetIsIgnored(), c.passes);
    // The parameter must vanish from both the URL and the request line, whether or not its value
    // was good, so that the site never sees it.
    EXPECT_EQ(transaction->GetURL().find("veq-proceed"), std::string::npos);
    EXPECT_EQ(transaction->GetRequest()->GetStatus().find("veq-proceed"), std::string::npos);
  }
  // Five requests and one that passed leave four blocks, and the page let through is not reported.
  EXPECT_EQ(core_.Reports().size(), 4u);
}

// A frame of a page served over plain HTTP says nothing of being a frame: the page's frame
// sources type it, and a rule without $document blocks it.
TEST_F(FilterEventsTest, AFrameLoadOfAServedPageIsBlockedAsAFrame) {
  // Must be registered before the request arrives, since the request's type is looked up against
  // it. Only frame.html is listed, so page.html with the same Referer stays a page of its own.
  core_.FrameSources().Add("http://page.example/", "https://ads.example/frame.html");
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named by the page" : "a page of its own");
    context_ = std::make_shared<TFilterContext>();
    const std::string path = named ? "/frame.html" : "/page.html";
    const IHttpTransactionPtr transaction = Transaction("ads.example", path, TRequestType::Document,
                                                        "Referer: http://page.example/\r\n");
    // Both requests go in typed as Document. The handler retypes the listed one as SubDocument,
    // and that is what lets the ads.example rule, which has no $document, apply to it.
    Request(transaction);
    EXPECT_EQ(blockResponse_ != nullptr, named);
    EXPECT_EQ(transaction->GetRequestType(),
              named ? TRequestType::SubDocument : TRequestType::Document);
  }
}

TEST_F(FilterEventsTest, AllowlistEntriesAsTypedCoverTheSiteWithAndWithoutWww) {
  core_.Whitelist().SetItems({"Example.org", "WWW.example.org"});
  const struct {
    const char* host;
    bool allowlisted;
  } cases[] = {
      {"example.org", true},
      {"www.example.org", true},
      {"ample.org", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.host);
    context_ = std::make_shared<TFilterContext>();
    const IHttpTransactionPtr transaction = Transaction(row.host, "/", TRequestType::Document);
    // All three hosts fall under a $document rule, so an allowed page can only be the work of the
    // allow-list.
    EXPECT_EQ(Request(transaction),
              row.allowlisted ? TFilterDecision::rfdAllow : TFilterDecision::rfdModify);
    EXPECT_EQ(context_->GetIsWhitelisted(), row.allowlisted);
  }
}

TEST_F(FilterEventsTest, HalfMadeTransactionsPass) {
  // No request.
  auto empty = std::make_shared<THttpTransaction>(0, 1);
  EXPECT_EQ(Request(empty), TFilterDecision::rfdAllow);
  EXPECT_EQ(Response(empty), TFilterDecision::rfdAllow);
  EXPECT_EQ(Request(nullptr), TFilterDecision::rfdAllow);
  EXPECT_EQ(Response(nullptr), TFilterDecision::rfdAllow);

  // A response without a request, and one without a status code.
  for (const char* status : {"HTTP/1.1 200 OK\r\n", "garbage\r\n"}) {
    SCOPED_TRACE(status);
    auto transaction = std::make_shared<THttpTransaction>(0, 1);
    // The body is marked as partial HTML, which would normally be filtered as a stream, so an
    // rfdAllow here comes from the missing request.
    transaction->SetResponse(test::MakeMessageWithBody(
        PF_OBJECT_HTTP_RESPONSE, status, "Content-Type: text/html\r\n\r\n", "<html>", true));
    transaction->SetContext(context_);
    EXPECT_EQ(Response(transaction), TFilterDecision::rfdAllow);
    EXPECT_EQ(blockResponse_, nullptr);
  }
}

TEST_F(FilterEventsTest, AResponseWithoutAStatusCodeIsFilteredLikeAnyOther) {
  for (const char* status : {"HTTP/1.1\r\n", "HTTP/1.1 abc\r\n", "garbage\r\n", "\r\n"}) {
    SCOPED_TRACE(status);
    context_ = std::make_shared<TFilterContext>();
    const IHttpTransactionPtr transaction =
        Transaction("page.example", "/", TRequestType::Document, "Sec-Fetch-Dest: document\r\n");
    transaction->SetResponse(test::MakeMessageWithBody(
        PF_OBJECT_HTTP_RESPONSE, status, "Content-Type: text/html\r\n\r\n",
        "<html><head></head><body></body></html>", false));
    // Each of these status lines reads as code 0, which must not be taken for a reason to skip the
    // page.
    EXPECT_EQ(transaction->GetStatusCode(), 0);
    EXPECT_EQ(Response(transaction), TFilterDecision::rfdModify);
    EXPECT_EQ(blockResponse_, nullptr);
    // The injected script address is the visible proof that the page went through the HTML filter
    // and was not just marked as modified.
    EXPECT_NE(transaction->GetResponse()->GetContent()->GetContentAsString().find("manager.js"),
              std::string::npos);
  }
}

TEST_F(FilterEventsTest, AnHtmlPageWhoseHeadCameAloneWaitsForItsBody) {
  // curl's "Accept: */*" makes no document of the request: the page is HTML by its type only.
  const struct {
    const char* body;
    TFilterDecision decision;
  } rows[] = {
      {"", TFilterDecision::rfdMoreDataReqired},
      {"<html><head></head><body>", TFilterDecision::rfdStreamModify},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    context_ = std::make_shared<TFilterContext>();
    const IHttpTransactionPtr transaction =
        Transaction("page.example", "/index.html", TRequestType::NotSet, "Accept: */*\r\n");
    // The last argument marks the body as partial. With nothing of it yet there is no HTML to work
    // on and the handler asks for more; once some has come, the page can be changed as it streams.
    transaction->SetResponse(test::MakeMessageWithBody(
        PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
        "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n", row.body, true));
    // Guards the premise: if the response counted as a document, the test would no longer show
    // that the content type alone is enough.
    ASSERT_FALSE(transaction->GetResponse()->IsDocument());
    EXPECT_EQ(Response(transaction), row.decision);
    EXPECT_EQ(blockResponse_, nullptr);
  }
}

// The kit hands over a page of a coding it decodes decoded and without its coding; one that
// still names a coding is unreadable, and would show unfiltered: the user gets an error page.
TEST_F(FilterEventsTest, APageInACodingTheKitCannotDecodeIsAnsweredWithAnErrorPage) {
  // One unknown coding is enough, whether it stands in a list behind gzip or on a second header
  // line behind identity. Identity means no coding, in any letter case. The rows are partial pages
  // by default; the last one shows that a complete body makes no difference.
  const struct {
    const char* name;
    const char* headers;
    bool errorPage;
    bool partial = true;
  } rows[] = {
      {"an unknown coding", "Content-Type: text/html\r\nContent-Encoding: compress\r\n", true},
      {"known and unknown codings", "Content-Type: text/html\r\nContent-Encoding: gzip, x-foo\r\n",
       true},
      {"a second line",
       "Content-Type: text/html\r\nContent-Encoding: identity\r\n"
       "Content-Encoding: Compress\r\n",
       true},
      {"identity", "Content-Type: text/html\r\nContent-Encoding: Identity\r\n", false},
      {"no coding", "Content-Type: text/html\r\n", false},
      {"coded JSON, which the page filter leaves",
       "Content-Type: application/json\r\n"
       "Content-Encoding: compress\r\n",
       false},
      {"an unknown coding, the page whole",
       "Content-Type: text/html\r\nContent-Encoding: compress\r\n", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    context_ = std::make_shared<TFilterContext>();
    const IHttpTransactionPtr transaction =
        Transaction("page.example", "/", TRequestType::Document, "Sec-Fetch-Dest: document\r\n");
    transaction->SetResponse(test::MakeMessageWithBody(
        PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", std::string(row.headers) + "\r\n",
        "<html><head></head><body></body></html>", row.partial));
    const TFilterDecision decision = Response(transaction);
    // Ends the test on a mismatch, since the checks below would otherwise dereference a null
    // response.
    ASSERT_EQ(blockResponse_ != nullptr, row.errorPage);
    if (!row.errorPage) continue;
    EXPECT_EQ(decision, TFilterDecision::rfdModify);
    EXPECT_EQ(blockResponse_->GetHTTPCode(), 502);
    EXPECT_EQ(blockResponse_->GetContentType(), "text/html; charset=utf-8");
    // The error page stands in for a page and not for a resource, so no other origin is given
    // leave to read it.
    EXPECT_EQ(blockResponse_->GetHeader("Access-Control-Allow-Origin"), "");
  }
}

TEST_F(FilterEventsTest, ThePlanIsLoggedOnlyWhileRequestLoggingIsOn) {
  // Off has to come before on: the log keeps its entries across both rounds, so the line written
  // with logging on would also be found in a later round with it off.
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(logging);
    core_.requestLogging = logging;
    const IHttpTransactionPtr transaction =
        Transaction("ads.example", "/ad.js", TRequestType::Script);
    transaction->SetResponse(
        test::MakeMessageWithBody(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                                  "Content-Type: text/javascript\r\n\r\n", "x()", false));
    // Transaction has already stored the old context, so the new one must be set on the
    // transaction as well, or the handler and the transaction would hold different ones.
    context_ = std::make_shared<TFilterContext>();
    transaction->SetContext(context_);
    // The request event never ran for this transaction, so the block is decided in the response
    // event from the URL alone, in both rounds; the setting affects only the log.
    EXPECT_EQ(Response(transaction), TFilterDecision::rfdModify);
    const std::vector<std::string> entries = core_.Recorded().Entries();
    const std::string line =
        "VERBOSE Response plan [https://ads.example/ad.js]: blocked by url match";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), line), logging ? 1 : 0);
  }
}

}  // namespace
}  // namespace veq
