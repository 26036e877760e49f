/*
 * Checks how a match of an HTTP transaction against the filter rules is made, shared and reused.
 * Each fixture test builds a transaction from raw header text, asks MatchTransaction for its
 * match, then queries that match. The engine underneath is the real one behind a counting wrapper,
 * so the tests check the answers and also how many engine lookups they cost. The counters belong
 * to the fixture and add up across a test, so tests that loop over rows reset the ones they
 * compare. Two tests go around MatchTransaction and check the blocking verdict on a single rule
 * and the quick match of a bare URL.
 */
#include "http/filtering/filter_match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/http_transaction.h"
#include "rules/network_rule.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

using test::MakeMessage;

// The counters live outside the engine so that a test can read and reset them while the engine
// sits behind the core services. They are atomic because the match may query the engine from
// several threads. MatchHost has no counter here.
struct TCallCounts {
  std::atomic<int> matchRequest{0};
  std::atomic<int> matchFrame{0};
  std::atomic<int> cosmetic{0};
};

// The real engine, counting the questions it is asked.
class CountingEngine final : public IEngine {
 public:
  // Takes over the wrapped engine but only borrows the counters, which must outlive this object.
  CountingEngine(IEnginePtr inner, TCallCounts& counts)
      : inner_(std::move(inner)), counts_(counts) {}

  void LoadRules() override { inner_->LoadRules(); }
  void LoadRulesChunked(int chunkSize) override { inner_->LoadRulesChunked(chunkSize); }
  IMatchingResultPtr MatchRequest(const TMatchQuery& query) override {
    ++counts_.matchRequest;
    return inner_->MatchRequest(query);
  }
  IMatchingResultPtr MatchHost(std::string_view host, std::uint16_t port,
                               std::string_view app) const override {
    return inner_->MatchHost(host, port, app);
  }
  INetworkRulePtr MatchFrame(std::string_view url, std::string_view app) const override {
    ++counts_.matchFrame;
    return inner_->MatchFrame(url, app);
  }
  ICosmeticResultPtr GetCosmeticResult(const IRequest& request,
                                       TCosmeticOptions options) const override {
    ++counts_.cosmetic;
    return inner_->GetCosmeticResult(request, options);
  }
  int GetRulesCount() const override { return inner_->GetRulesCount(); }
  void ClearCache() override { inner_->ClearCache(); }

 private:
  IEnginePtr inner_;
  TCallCounts& counts_;
};

// The first rule blocks ads.example, the next two are exceptions for whole hosts, and the last
// removes a banner from the HTML of two hosts. plain.example is named in both the third and the
// fourth rule, so a test can see the $content exception switch the HTML rule off.
constexpr const char* kMatchRules =
    "||ads.example^\n"
    "@@||trusted.example^$document\n"
    "@@||plain.example^$content\n"
    "page.example,plain.example$$div[id=\"banner\"]\n";

class FilterMatchTest : public ::testing::Test {
 protected:
  void SetUp() override { core_.LoadRules(kMatchRules); }

  // A transaction with the request of `requestHead` (headers included) and its context.
  IHttpTransactionPtr Transaction(const std::string& requestHead, TRequestType type) {
    auto transaction = std::make_shared<THttpTransaction>(0, 1);
    // Splits after the first CR LF: for "GET /a.js HTTP/1.1\r\nHost: ..." the find gives 18 and
    // lineEnd is 20, so the headers start at "Host". The text must contain a CR LF, since npos + 2
    // would wrap round to 1 and cut after the first character.
    const std::size_t lineEnd = requestHead.find("\r\n") + 2;
    IHttpMessagePtr request = MakeMessage(PF_OBJECT_HTTP_REQUEST, requestHead.substr(0, lineEnd),
                                          requestHead.substr(lineEnd));
    request->SetRequestType(type);
    transaction->SetRequest(request);
    // Matches are kept in the context, so a new one for each transaction stops a match from
    // leaking into the next row or test.
    transaction->SetContext(std::make_shared<TFilterContext>());
    return transaction;
  }
  // Call this after Transaction, because it reads the request back. It copies the request's type
  // to the response, so both ask the same question unless a test changes the type afterwards.
  IHttpMessagePtr Response(IHttpTransaction& transaction) {
    IHttpMessagePtr response = MakeMessage(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                                           "Content-Type: text/html\r\n\r\n");
    transaction.SetResponse(response);
    response->SetRequestType(transaction.GetRequest()->GetRequestType());
    return response;
  }

  // Member order matters: the kit and the counters are built before core_ and destroyed after it,
  // and the engine made for core_ keeps a reference to counts_.
  test::RecordingKit kit_;
  TCallCounts counts_;
  test::FakeCoreServices core_{[this](const IRuleStoragePtr& storage) -> IEnginePtr {
    return std::make_shared<CountingEngine>(CreateEngine(storage), counts_);
  }};
};

TEST_F(FilterMatchTest, OneEngineQueryOfEachKindOverThreeResponsePiecesOnThreeThreads) {
  const IHttpTransactionPtr transaction = Transaction(
      "GET /index.html HTTP/1.1\r\nHost: page.example\r\nReferer: https://from.example/\r\n\r\n",
      TRequestType::Document);
  const IHttpMessagePtr response = Response(*transaction);
  std::vector<IFilterMatchPtr> matches(3);
  for (int piece = 0; piece < 3; ++piece) {
    // Each thread is joined before the next one starts, so the pieces run in order but on
    // different threads. This shows that the kept match is not tied to a thread; the race on first
    // use is the next test's subject. piece is captured by value, the rest by reference.
    std::thread([&, piece] {
      matches[piece] = MatchTransaction(core_.Engine(), response.get(), transaction.get());
      matches[piece]->IsBlocking();
      matches[piece]->GetHtmlRules(*response);
    }).join();
  }
  EXPECT_EQ(matches[0], matches[1]);
  EXPECT_EQ(matches[0], matches[2]);
  EXPECT_EQ(transaction->GetContext()->GetCachedResponseMatch(), matches[0]);
  EXPECT_EQ(counts_.matchFrame, 1);
  EXPECT_EQ(counts_.cosmetic, 1);
  // The match's own request match, and the one the engine component makes for the cosmetic
  // options of the page.
  EXPECT_EQ(counts_.matchRequest, 2);
  // Asked only after the counts are checked, so this extra call cannot disturb them.
  EXPECT_EQ(matches[0]->GetHtmlRules(*response).size(), 1u);
}

// Eight threads use one match that has computed nothing yet, so the first answers are worked out
// under contention. Without a guard each thread could ask for itself, giving up to 8 frame lookups
// instead of 1.
TEST_F(FilterMatchTest, FirstUseFromManyThreadsAsksOnce) {
  const IHttpTransactionPtr transaction = Transaction(
      "GET /a.js HTTP/1.1\r\nHost: ads.example\r\nReferer: https://page.example/\r\n\r\n",
      TRequestType::Script);
  const IFilterMatchPtr match =
      MatchTransaction(core_.Engine(), transaction->GetRequest().get(), transaction.get());
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      EXPECT_TRUE(match->IsBlocking());
      match->GetCosmeticResult();
    });
  }
  // Destroying the jthreads joins them, so the counts below are read after the last query has
  // finished.
  threads.clear();
  EXPECT_EQ(counts_.matchFrame, 1);
  EXPECT_EQ(counts_.cosmetic, 1);
  EXPECT_EQ(counts_.matchRequest, 2);
}

TEST_F(FilterMatchTest, EachRequestGetsANewMatchKeptForItsResponse) {
  const IHttpTransactionPtr transaction =
      Transaction("GET /a.js HTTP/1.1\r\nHost: ads.example\r\n\r\n", TRequestType::Script);
  const IHttpMessagePtr request = transaction->GetRequest();
  const IFilterMatchPtr first = MatchTransaction(core_.Engine(), request.get(), transaction.get());
  const IFilterMatchPtr second = MatchTransaction(core_.Engine(), request.get(), transaction.get());
  // A request does not reuse an earlier match: the second call replaces the first in the context,
  // even for the same message.
  EXPECT_NE(first, second);
  EXPECT_EQ(transaction->GetContext()->GetRequestMatch(), second);
  // Only the request slot is filled so far; the response slot stays null until a response is
  // matched.
  EXPECT_EQ(transaction->GetContext()->GetCachedResponseMatch(), nullptr);
  // A null message or a null transaction gives a null match, so callers have to check the result.
  EXPECT_EQ(MatchTransaction(core_.Engine(), nullptr, transaction.get()), nullptr);
  EXPECT_EQ(MatchTransaction(core_.Engine(), request.get(), nullptr), nullptr);
}

// The response takes over the request's match, answers already computed included, only when it
// asks the same question: the response's type may differ from the request's, and a privacy edit
// may have taken the referrer away.
TEST_F(FilterMatchTest, TheResponseTakesOverTheRequestsMatchForTheSameQuestion) {
  const struct {
    const char* name;
    const char* requestHeaders;
    TRequestType responseType;
    bool refererRemoved;
    bool takenOver;
    // Frame lookups of both matches together. With another type, the request's match makes one and
    // the response's new match a second, giving 2. With the referrer removed, the new match has no
    // page to look up, so the total stays at 1.
    int frameLookups;
  } cases[] = {
      {"same question", "Referer: https://page.example/\r\n", TRequestType::Script, false, true, 1},
      {"without a referrer", "", TRequestType::Script, false, true, 0},
      {"another type", "Referer: https://page.example/\r\n", TRequestType::Image, false, false, 2},
      {"referrer removed", "Referer: https://page.example/\r\n", TRequestType::Script, true, false,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row shares the fixture's counters, so they start again from zero here. The cosmetic
    // counter is left alone because no row asks for cosmetic rules.
    counts_.matchRequest = 0;
    counts_.matchFrame = 0;
    const IHttpTransactionPtr transaction = Transaction(
        std::string("GET /a.js HTTP/1.1\r\nHost: ads.example\r\n") + c.requestHeaders + "\r\n",
        TRequestType::Script);
    const IHttpMessagePtr request = transaction->GetRequest();
    const IFilterMatchPtr requestMatch =
        MatchTransaction(core_.Engine(), request.get(), transaction.get());
    // Makes the request's match compute its answers before the response arrives. If the response
    // takes it over, the second IsBlocking below must cost no further engine query.
    EXPECT_TRUE(requestMatch->IsBlocking());
    if (c.refererRemoved) request->GetHeaders()->RemoveHeader("referer");
    const IHttpMessagePtr response = Response(*transaction);
    // Overrides the type that Response copied from the request. It has to come before the match is
    // asked for, as the type is part of the question.
    response->SetRequestType(c.responseType);
    const IFilterMatchPtr responseMatch =
        MatchTransaction(core_.Engine(), response.get(), transaction.get());
    EXPECT_EQ(responseMatch == requestMatch, c.takenOver);
    // The response slot holds the match in use, whether it was taken over or newly made.
    EXPECT_EQ(transaction->GetContext()->GetCachedResponseMatch(), responseMatch);
    EXPECT_TRUE(responseMatch->IsBlocking());
    EXPECT_EQ(counts_.matchRequest, c.takenOver ? 1 : 2);
    EXPECT_EQ(counts_.matchFrame, c.frameLookups);
  }
}

TEST_F(FilterMatchTest, TheReferrerComesFromRefererElseFromAnOriginThatNamesAPage) {
  const struct {
    const char* headers;
    int frameLookups;
  } cases[] = {
      {"Referer: https://page.example/\r\n", 1},
      {"Origin: https://page.example\r\n", 1},
      {"Origin: null\r\n", 0},
      {"Origin: NULL\r\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    counts_.matchFrame = 0;
    const IHttpTransactionPtr transaction =
        Transaction(std::string("GET /a.js HTTP/1.1\r\nHost: cdn.example\r\n") + c.headers + "\r\n",
                    TRequestType::Script);
    const IFilterMatchPtr match =
        MatchTransaction(core_.Engine(), transaction->GetRequest().get(), transaction.get());
    // No rule exempts page.example, so the answer is null in every row and cannot tell the rows
    // apart. The call is here to trigger the lookup, and the count below shows whether a referrer
    // was found. "null" is no page in either letter case.
    EXPECT_EQ(match->GetSourceRule(), nullptr);
    EXPECT_EQ(counts_.matchFrame, c.frameLookups);
  }
}

TEST_F(FilterMatchTest, APageOpenedFromAnAllowlistedSiteIsNotAllowlisted) {
  const IHttpTransactionPtr opened = Transaction(
      "GET / HTTP/1.1\r\nHost: ads.example\r\nReferer: https://trusted.example/\r\n\r\n",
      TRequestType::Document);
  const IFilterMatchPtr match =
      MatchTransaction(core_.Engine(), opened->GetRequest().get(), opened.get());
  // The referrer has a $document exception, but for a page load it is merely where the user came
  // from, so it gives no source rule and ads.example stays blocked.
  EXPECT_EQ(match->GetSourceRule(), nullptr);
  EXPECT_FALSE(match->IsDocumentAllowlisted());
  EXPECT_TRUE(match->IsBlocking());

  // The allowlisted page itself, and what it loads, keep the exception.
  const IHttpTransactionPtr page =
      Transaction("GET / HTTP/1.1\r\nHost: trusted.example\r\n\r\n", TRequestType::Document);
  const IFilterMatchPtr pageMatch =
      MatchTransaction(core_.Engine(), page->GetRequest().get(), page.get());
  // This request has no Referer, so the exception can only have been found through the page's own
  // address.
  ASSERT_NE(pageMatch->GetSourceRule(), nullptr);
  EXPECT_TRUE(pageMatch->IsDocumentAllowlisted());
  const IHttpTransactionPtr script = Transaction(
      "GET /a.js HTTP/1.1\r\nHost: ads.example\r\nReferer: https://trusted.example/\r\n\r\n",
      TRequestType::Script);
  const IFilterMatchPtr scriptMatch =
      MatchTransaction(core_.Engine(), script->GetRequest().get(), script.get());
  EXPECT_NE(scriptMatch->GetSourceRule(), nullptr);
  // The URL still fits the blocking rule for ads.example; the exception of the page that loads it
  // wins.
  EXPECT_FALSE(scriptMatch->IsBlocking());
}

TEST_F(FilterMatchTest, HtmlRulesOnlyForGetAndPostDocumentsWithoutContent) {
  const struct {
    const char* method;
    const char* host;
    TRequestType type;
    std::size_t rules;
  } cases[] = {
      {"GET", "page.example", TRequestType::Document, 1},
      {"POST", "page.example", TRequestType::Document, 1},
      {"GET", "page.example", TRequestType::SubDocument, 1},
      {"HEAD", "page.example", TRequestType::Document, 0},
      {"GET", "page.example", TRequestType::Script, 0},
      {"GET", "plain.example", TRequestType::Document, 0},  // $content exception
      {"GET", "other.example", TRequestType::Document, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.host);
    const IHttpTransactionPtr transaction =
        Transaction(std::string(c.method) + " / HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n", c.type);
    const IHttpMessagePtr response = Response(*transaction);
    const IFilterMatchPtr match =
        MatchTransaction(core_.Engine(), response.get(), transaction.get());
    // Both the request and the rules decide: HEAD and Script rows get nothing on page.example
    // although the rule names that host, and other.example gets nothing because the rule does not
    // name it.
    EXPECT_EQ(match->GetHtmlRules(*response).size(), c.rules);
    // A request is never filtered as a page.
    EXPECT_TRUE(match->GetHtmlRules(*transaction->GetRequest()).empty());
  }
}

// A rule blocks only if it is neither an exception nor a carrier of a modifier such as $redirect
// or $replace, even when its pattern matches. Null counts as not blocking, so a basic rule that
// may be absent can be passed straight in.
TEST(IsBlockingRuleTest, OnlyPlainBlockingRulesBlock) {
  const struct {
    const char* text;
    bool blocking;
  } cases[] = {
      {"||ads.example^", true},
      {"||ads.example^$redirect=noopjs", false},
      {"||ads.example^$replace=/a/b/", false},
      {"@@||ads.example^", false},
      {"@@||ads.example^$document", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsBlockingRule(std::make_shared<TNetworkRule>(c.text, 1, 0)), c.blocking);
  }
  EXPECT_FALSE(IsBlockingRule(nullptr));
}

TEST_F(FilterMatchTest, QuickMatchAsksForAGetRequest) {
  INetworkRulePtr rule;
  EXPECT_TRUE(QuickMatch(core_.Engine(), "https://ads.example/a.png", "", rule, nullptr,
                         TRequestType::Image, "https://page.example/"));
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->GetText(), "||ads.example^");
  // Reuses the rule variable that still holds the first hit, which shows that a miss clears the
  // output instead of leaving an old rule in it.
  EXPECT_FALSE(QuickMatch(core_.Engine(), "https://cdn.example/a.png", "", rule, nullptr,
                          TRequestType::Image, "https://page.example/"));
  EXPECT_EQ(rule, nullptr);
}

}  // namespace
}  // namespace veq
