// The request filter's steps against a recording host, the URL-block test and the block page's
// proceed value taken off the URL.

#include "http/filtering/request_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "rules/network_rule.h"
#include "tests/http/filtering/fixed_match.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Answers as configured and records each call by name.
class RecordingRequestHost final : public IRequestFilterHost {
 public:
  // The comma operator runs Record first, so the call is logged, and may throw, before the
  // configured answer is read. The other one-line overrides work the same way.
  bool IsHostTrusted() override { return Record("IsHostTrusted"), trusted; }
  // Accepts only the string held in goodTicket. The URL is kept so a test can check that the
  // filter passes the address with the proceed value already taken off.
  bool RedeemProceedTicket(std::string_view url, std::string_view ticket) override {
    Record("RedeemProceedTicket");
    redeemedUrl = url;
    return ticket == goodTicket;
  }
  bool IsAllowlisted() override { return Record("IsAllowlisted"), allowlisted; }
  IFilterMatchPtr GetMatch() override { return Record("GetMatch"), match; }
  IBlockResponsePtr GetMatchBlockResponse(const IFilterMatchPtr&) override {
    return Record("GetMatchBlockResponse"), blockResponse;
  }
  // The hook runs inside the call, so a test can change the request at the moment the filter asks
  // for edits. The returned flag is set separately: running a hook does not make the answer true.
  bool ApplyPrivacyEdits(const IFilterMatchPtr&) override {
    Record("ApplyPrivacyEdits");
    if (privacyEdit) privacyEdit();
    return privacyChanged;
  }
  IBlockResponsePtr ApplyAdvancedRules(const IFilterMatchPtr&) override {
    Record("ApplyAdvancedRules");
    if (advancedEdit) advancedEdit();
    return redirect;
  }
  void ReportBlocked(const IBlockResponsePtr& response, const IFilterMatchPtr&) override {
    Record("ReportBlocked");
    reported.push_back(response);
  }

  bool trusted = false;
  // Tests use 32 times 'a' for a value the host accepts and 32 times 'b' for one it refuses.
  std::string goodTicket = std::string(32, 'a');
  std::string redeemedUrl;
  bool allowlisted = false;
  IFilterMatchPtr match;
  // Tests compare this pointer with the filter's output, so they check that the very same response
  // object is passed on, not an equal copy.
  IBlockResponsePtr blockResponse = CreateBlockResponse("blocked", 403, "text/plain");
  bool privacyChanged = false;
  // An unset std::function tests false, so the step does nothing extra unless a test fills it in.
  std::function<void()> privacyEdit;
  IBlockResponsePtr redirect;
  std::function<void()> advancedEdit;
  // Name of the step that should fail. Left at its default it equals none of the recorded names,
  // so nothing throws.
  std::string throwAt;
  std::vector<std::string> calls;
  std::vector<IBlockResponsePtr> reported;

 private:
  // The name is pushed before the throw, so a failing step is still the last entry in calls.
  // AHostFailureLeavesTheFilter relies on this order.
  void Record(const std::string& name) {
    calls.push_back(name);
    if (name == throwAt) throw std::runtime_error("host failed");
  }
};

// GoogleTest builds a new fixture for each test, so host, context and response start fresh. Tests
// that loop over rows share one fixture and must reset whatever a row may have changed.
class RequestFilterTest : public ::testing::Test {
 protected:
  // Each header line passed in must end with its own CRLF, because the final one appended here
  // closes the header block. A partial request also carries a piece of body.
  static IHttpMessagePtr Request(const std::string& headerLines, bool partial = false,
                                 TRequestType type = TRequestType::Script) {
    IHttpMessagePtr request = test::MakeMessageWithBody(
        PF_OBJECT_HTTP_REQUEST, "GET /ad.js HTTP/1.1\r\n",
        "Host: ads.example\r\n" + headerLines + "\r\n", partial ? "part" : "", partial);
    request->SetRequestType(type);
    return request;
  }
  // The decision starts as rfdAllow, so a path that leaves it untouched reads as allow. The
  // context and block response are fixture members, so they outlive the call and can be checked
  // afterwards.
  TFilterDecision Filter(IHttpMessage& request) {
    TFilterDecision decision = TFilterDecision::rfdAllow;
    FilterRequest(request, context_, host_, blockResponse_, decision);
    return decision;
  }
  // A rule with no type modifier blocks the default Script request but not a Document one, as the
  // table in WhichRulesBlockWhichTypes shows. Page tests therefore need BlockingPages.
  static IFilterMatchPtr Blocking() {
    return test::FixedMatch::Of({std::make_shared<TNetworkRule>("||ads.example^", 1, 0)});
  }
  // Blocks pages too.
  static IFilterMatchPtr BlockingPages() {
    return test::FixedMatch::Of({std::make_shared<TNetworkRule>("||ads.example^$document", 1, 0)});
  }

  // Members are built in declaration order, so the kit exists before host_, whose initializer
  // already calls CreateBlockResponse, and is destroyed after it.
  test::RecordingKit kit_;
  RecordingRequestHost host_;
  TFilterContext context_;
  IBlockResponsePtr blockResponse_;
};

TEST_F(RequestFilterTest, TrustedHostIsIgnoredBeforeAnythingElse) {
  host_.trusted = true;
  // A match that would block is set on purpose: the allow result then proves that trust is decided
  // before the match is fetched.
  host_.match = Blocking();
  const IHttpMessagePtr request = Request("");
  EXPECT_EQ(Filter(*request), TFilterDecision::rfdAllow);
  EXPECT_TRUE(context_.GetIsIgnored());
  EXPECT_EQ(host_.calls, std::vector<std::string>{"IsHostTrusted"});
  EXPECT_EQ(blockResponse_, nullptr);
}

// Only a page load spends a proceed value, and the value never leaves with the request.
TEST_F(RequestFilterTest, AProceedValueIsTakenOffAndSpentBeforeTheEngine) {
  const std::string good = "?veq-proceed=" + std::string(32, 'a');
  const std::string wrong = "?veq-proceed=" + std::string(32, 'b');
  // "asked" means the host is asked to redeem the value, "ignored" that it accepted it. A script
  // or frame carrying a good value has it removed without being asked about, and stays blocked.
  const struct {
    const char* name;
    std::string query;
    TRequestType type;
    bool asked;
    bool ignored;
  } cases[] = {
      {"none", "", TRequestType::Document, false, false},
      {"a page's own", good, TRequestType::Document, true, true},
      {"another", wrong, TRequestType::Document, true, false},
      {"for a script", good, TRequestType::Script, false, false},
      {"for a frame", good, TRequestType::SubDocument, false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    host_ = RecordingRequestHost();
    host_.match = BlockingPages();
    context_ = TFilterContext();
    IHttpMessagePtr request =
        test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET /p" + row.query + " HTTP/1.1\r\n",
                          "Host: ads.example\r\n\r\n");
    request->SetRequestType(row.type);
    // All rows expect rfdModify, but for two reasons: the accepted page goes on with a changed
    // URL, while the others get a block response.
    EXPECT_EQ(Filter(*request), TFilterDecision::rfdModify);
    EXPECT_EQ(request->GetURL(), "http://ads.example/p");
    EXPECT_EQ(request->GetStatus(), "GET /p HTTP/1.1\r\n");
    EXPECT_EQ(context_.GetIsIgnored(), row.ignored);
    EXPECT_EQ(blockResponse_ == nullptr, row.ignored);
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "RedeemProceedTicket"),
              row.asked ? 1 : 0);
    if (row.asked) {
      EXPECT_EQ(host_.redeemedUrl, "http://ads.example/p");
    }
    if (row.ignored) {
      // The two calls are the trust check and the redeeming. An accepted value ends the filtering
      // there, so even the allowlist is not consulted.
      EXPECT_EQ(host_.calls.size(), 2u) << "the engine is not asked";
    }
    // The response is carried over between rows. Without this reset, "a page's own", which expects
    // null, would start with the response left by the blocked "none" row.
    blockResponse_ = nullptr;
  }
}

TEST_F(RequestFilterTest, UrlBlockAnswersWithTheCountedResponseReportedOnce) {
  host_.match = Blocking();
  const IHttpMessagePtr request = Request("");
  EXPECT_EQ(Filter(*request), TFilterDecision::rfdModify);
  EXPECT_EQ(blockResponse_, host_.blockResponse);
  // The exact list also proves what is skipped: once the URL is blocked, neither privacy edits nor
  // advanced rules run.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"IsHostTrusted", "IsAllowlisted", "GetMatch",
                                                   "GetMatchBlockResponse", "ReportBlocked"}));
  EXPECT_EQ(host_.reported, std::vector<IBlockResponsePtr>{host_.blockResponse});
}

TEST_F(RequestFilterTest, AllowlistedPagePassesABlockingRule) {
  host_.allowlisted = true;
  host_.match = Blocking();
  const IHttpMessagePtr request = Request("");
  EXPECT_EQ(Filter(*request), TFilterDecision::rfdAllow);
  EXPECT_TRUE(context_.GetIsWhitelisted());
  EXPECT_EQ(blockResponse_, nullptr);
  EXPECT_TRUE(host_.reported.empty());
}

TEST_F(RequestFilterTest, AdvancedRuleRedirectIsReturnedAndReportedOnce) {
  host_.redirect = CreateRedirectResponse("https://ads.example/clean", false);
  const IHttpMessagePtr request = Request("");
  EXPECT_EQ(Filter(*request), TFilterDecision::rfdModify);
  EXPECT_EQ(blockResponse_, host_.redirect);
  // With no match set the URL is not blocked, so GetMatchBlockResponse is absent. The redirect
  // comes from the advanced rules, after the privacy edits, and is still reported.
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"IsHostTrusted", "IsAllowlisted", "GetMatch",
                                      "ApplyPrivacyEdits", "ApplyAdvancedRules", "ReportBlocked"}));
  EXPECT_EQ(host_.reported, std::vector<IBlockResponsePtr>{host_.redirect});
}

// An edited whole request gives rfdModify, an edited partial one rfdAllowAndModify. Privacy edits
// are skipped for partial requests, so that row stays rfdAllow although privacyChanged is true.
// The refresh cookie counts as an edit only when there is a conditional header to remove.
TEST_F(RequestFilterTest, EditsDecideByWholeOrPartialRequest) {
  const struct {
    const char* name;
    std::string headers;
    bool partial;
    bool privacyChanged;
    bool headerEdit;
    bool urlEdit;
    TFilterDecision expected;
    bool privacyCalled;
  } cases[] = {
      {"nothing", "", false, false, false, false, TFilterDecision::rfdAllow, true},
      {"privacy edit", "", false, true, false, false, TFilterDecision::rfdModify, true},
      {"header edit", "", false, false, true, false, TFilterDecision::rfdModify, true},
      {"url edit", "", false, false, false, true, TFilterDecision::rfdModify, true},
      {"partial gets no privacy edit", "", true, true, false, false, TFilterDecision::rfdAllow,
       false},
      {"partial header edit", "", true, false, true, false, TFilterDecision::rfdAllowAndModify,
       false},
      {"refresh cookie", "Cookie: veq-refresh=1\r\nIf-None-Match: \"x\"\r\n", false, false, false,
       false, TFilterDecision::rfdModify, true},
      {"partial refresh cookie", "Cookie: veq-refresh=1\r\nIf-Range: x\r\n", true, false, false,
       false, TFilterDecision::rfdAllowAndModify, false},
      {"refresh cookie without conditional headers", "Cookie: veq-refresh=1\r\n", false, false,
       false, false, TFilterDecision::rfdAllow, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    host_ = RecordingRequestHost();
    const IHttpMessagePtr request = Request(row.headers, row.partial);
    host_.privacyChanged = row.privacyChanged;
    // The lambda holds request and row by reference, so it is valid only within this iteration.
    // Replacing host_ at the top of the loop drops it before the next Filter call.
    host_.advancedEdit = [&] {
      if (row.headerEdit) request->GetHeaders()->SetHeader("x-edit", "1", false);
      if (row.urlEdit) request->SetURL("https://ads.example/other.js");
    };
    EXPECT_EQ(Filter(*request), row.expected);
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "ApplyPrivacyEdits"),
              row.privacyCalled ? 1 : 0);
    EXPECT_TRUE(host_.reported.empty());
  }
}

TEST_F(RequestFilterTest, StripConditionalHeadersRemovesTheFiveAndMarksTheList) {
  const IHttpMessagePtr request = Request(
      "If-None-Match: a\r\nIf-Modified-Since: b\r\nIf-Unmodified-Since: c\r\nIf-Match: d\r\n"
      "IF-RANGE: e\r\nAccept: */*\r\n");
  IHTTPHeaders& headers = *request->GetHeaders();
  StripConditionalHeaders(headers);
  EXPECT_TRUE(headers.GetModified());
  // Seven headers go in, Host plus the six listed, and five are removed. The upper-case IF-RANGE
  // is among them, so names match without regard to case.
  EXPECT_EQ(headers.Count(), 2);  // Host and Accept
  EXPECT_TRUE(headers.ContainsKey("accept"));

  const IHttpMessagePtr plain = Request("Accept: */*\r\n");
  StripConditionalHeaders(*plain->GetHeaders());
  // With nothing to remove the list must stay unmarked, or an untouched request would look edited.
  EXPECT_FALSE(plain->GetHeaders()->GetModified());
}

TEST_F(RequestFilterTest, AHostFailureLeavesTheFilter) {
  for (const char* step :
       {"IsHostTrusted", "RedeemProceedTicket", "IsAllowlisted", "GetMatch",
        "GetMatchBlockResponse", "ApplyPrivacyEdits", "ApplyAdvancedRules", "ReportBlocked"}) {
    SCOPED_TRACE(step);
    host_ = RecordingRequestHost();
    // These two steps are reached only when the page is blocked, while the privacy and advanced
    // steps are reached only when it is not, so the match depends on the step under test.
    const bool blocks =
        std::string(step) == "GetMatchBlockResponse" || std::string(step) == "ReportBlocked";
    host_.match = blocks ? BlockingPages() : nullptr;
    host_.throwAt = step;
    // The refused value on a Document request makes the filter call RedeemProceedTicket and still
    // go on to the later steps.
    IHttpMessagePtr request = test::MakeMessage(
        PF_OBJECT_HTTP_REQUEST, "GET /p?veq-proceed=" + std::string(32, 'b') + " HTTP/1.1\r\n",
        "Host: ads.example\r\n\r\n");
    request->SetRequestType(TRequestType::Document);
    EXPECT_THROW(Filter(*request), std::runtime_error);
    // The failing step is the last call, so the filter neither swallows the exception nor calls
    // the host again on its way out.
    EXPECT_EQ(host_.calls.back(), step);
  }
}

TEST(IsBlockedByUrlMatchTest, WhichRulesBlockWhichTypes) {
  // A Document is blocked only by a rule naming document or popup. Rules that edit content or
  // parameters, such as replace or removeparam, do not block the request, while redirect does.
  const struct {
    const char* rule;  // empty: no match
    TRequestType type;
    bool ignored;
    bool allowlisted;
    bool expected;
  } cases[] = {
      {"", TRequestType::Script, false, false, false},
      {"||ads.example^", TRequestType::Script, false, false, true},
      {"||ads.example^", TRequestType::Script, true, false, false},
      {"||ads.example^", TRequestType::Script, false, true, false},
      {"@@||ads.example^", TRequestType::Script, false, false, false},
      {"||ads.example^", TRequestType::Document, false, false, false},
      {"||ads.example^$document", TRequestType::Document, false, false, true},
      {"||ads.example^$popup", TRequestType::Document, false, false, true},
      {"||ads.example^$script", TRequestType::Document, false, false, false},
      {"||ads.example^$replace=/a/b/", TRequestType::Script, false, false, false},
      {"||ads.example^$jsonprune=\\$.ads", TRequestType::XmlHttpRequest, false, false, false},
      {"||ads.example^$xmlprune=/ad", TRequestType::XmlHttpRequest, false, false, false},
      {"||ads.example^$hls=/ad/", TRequestType::XmlHttpRequest, false, false, false},
      {"||ads.example^$removeparam=utm", TRequestType::Script, false, false, false},
      {"||ads.example^$redirect=noopjs", TRequestType::Script, false, false, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.rule) + " type " + std::to_string(static_cast<int>(row.type)));
    // An empty rule string has the terminator as its first character, so the test is false and the
    // match is null.
    const IFilterMatchPtr match =
        *row.rule ? test::FixedMatch::WithBasic(std::make_shared<TNetworkRule>(row.rule, 1, 0))
                  : nullptr;
    TFilterContext context;
    context.SetIsIgnored(row.ignored);
    context.SetIsWhitelisted(row.allowlisted);
    EXPECT_EQ(IsBlockedByUrlMatch(row.type, &context, match), row.expected);
  }
  // A null context is accepted and counts as neither ignored nor allowlisted.
  EXPECT_TRUE(IsBlockedByUrlMatch(
      TRequestType::Image, nullptr,
      test::FixedMatch::WithBasic(std::make_shared<TNetworkRule>("||ads.example^", 1, 0))));
  // Here the match object exists but was built from a null rule, a different case from the null
  // match in the table.
  EXPECT_FALSE(IsBlockedByUrlMatch(TRequestType::Image, nullptr,
                                   std::make_shared<test::FixedMatch>(nullptr)));
}

TEST(TakeProceedTicketTest, OnlyAValueAtTheEndOfTheQuery) {
  const std::string value(32, 'c');
  // An empty ticket marks a refused URL, whose rest is not used. Refused are a value followed by
  // another parameter, a longer parameter name, a value in the path, upper-case letters, 31
  // characters instead of 32, and a query with no address before it.
  const struct {
    std::string url;
    std::string rest;
    std::string ticket;
  } cases[] = {
      {"http://a.test/p?veq-proceed=" + value, "http://a.test/p", value},
      {"http://a.test/p?x=1&veq-proceed=" + value, "http://a.test/p?x=1", value},
      {"http://a.test/p?veq-proceed=" + value + "&x=1", "", ""},
      {"http://a.test/p?xveq-proceed=" + value, "", ""},
      {"http://a.test/p/veq-proceed=" + value, "", ""},
      {"http://a.test/p?veq-proceed=" + std::string(32, 'C'), "", ""},
      {"http://a.test/p?veq-proceed=" + value.substr(1), "", ""},
      {"?veq-proceed=" + value, "", ""},
      {"", "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.url);
    // TakeProceedTicket edits its argument, so each row works on a copy and row.url stays
    // available for comparison.
    std::string url = row.url;
    EXPECT_EQ(TakeProceedTicket(url), row.ticket);
    // A taken value goes together with the separator before it: "?x=1&veq-proceed=ccc…" becomes
    // "?x=1", and a lone parameter takes its question mark along. A refused URL must come back
    // unchanged.
    EXPECT_EQ(url, row.ticket.empty() ? row.url : row.rest);
  }
}

}  // namespace
}  // namespace veq
