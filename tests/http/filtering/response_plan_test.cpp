// The response plan's kinds and reason texts, and its four tests.

#include "http/filtering/response_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/cosmetic/cosmetic_rule.h"
#include "kit/abi/veqkit.h"
#include "rules/network_rule.h"
#include "tests/http/filtering/fixed_match.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// A response with the status line, header lines and body, of the request type and method.
struct ResponseSpec {
  // Ignored when http2 is set: Response then puts a stream id line in its place, so such a message
  // has no HTTP/1.x version text.
  std::string status = "HTTP/1.1 200 OK\r\n";
  // Header lines without the closing blank line, which Response adds; each line must bring its own
  // CRLF.
  std::string headers = "Content-Type: text/html\r\n";
  std::string body = "<html>";
  bool partial = true;
  TRequestType type = TRequestType::Document;
  std::string method = "GET";
  bool http2 = false;
  // This flag and the next are not part of the message: Response ignores them, and the tests pass
  // them to the code under test as arguments.
  bool navigation = false;     // it answers a page load
  bool pastHeldBound = false;  // raised again after its whole body was asked for
};

IHttpMessagePtr Response(const ResponseSpec& spec) {
  IHttpMessagePtr response =
      test::MakeMessageWithBody(spec.http2 ? PF_OBJECT_HTTP2_RESPONSE : PF_OBJECT_HTTP_RESPONSE,
                                spec.http2 ? "x-exhdr-streamid: 3\r\n" : spec.status,
                                spec.headers + "\r\n", spec.body, spec.partial);
  response->SetRequestType(spec.type);
  response->SetMethod(spec.method);
  return response;
}

INetworkRulePtr Rule(const std::string& text) { return std::make_shared<TNetworkRule>(text, 1, 0); }

// Given as the second argument of FixedMatch::Of, apart from the network rules, so a match can
// carry HTML rules and no network rule at all.
TCosmeticRuleList HtmlRule() {
  return {std::make_shared<const TCosmeticRule>("page.example$$script[data-ad]", 1, 0)};
}

// A matching result with no basic rule and no body rules: the page matched nothing that counts.
IFilterMatchPtr Nothing() { return test::FixedMatch::Of({}); }

class ResponsePlanTest : public ::testing::Test {
 protected:
  test::RecordingKit kit_;
};

// Rows that differ in one input show which check wins. A 206 status bypasses a page without rules,
// but a blocking match turns the bypass off and gives kind 3 with another reason. A replace rule
// asks for the full body unless the held bound has passed; then HTML is edited as it streams and
// JSON passes.
TEST_F(ResponsePlanTest, KindsAndReasons) {
  // Left open at the end: each row that uses it adds its number and CRLF. The cap is 31457280
  // bytes, or 30 MiB, and only a larger length bypasses: 31457281 gives the bypass reason,
  // 31457280 does not.
  const std::string big = "Content-Type: application/javascript\r\nContent-Length: ";
  const struct {
    const char* name;
    ResponseSpec spec;
    // May be null: the last row has no match and still gets its HTML streamed, as with an empty
    // match.
    IFilterMatchPtr match;
    // When this is false an HTML page is not edited: the same HTML rules give kind 5 with it and
    // kind 3 without.
    bool htmlFilterApplies;
    // The enumerator's number, so reordering TResponsePlanKind breaks the table: 0 block, 1 wait,
    // 2 full body, 3 pass, 4 prefix, 5 stream, 6 full processing. For HTML over HTTP/1.0 with a
    // length, no rules give 4, HTML rules give 2, and a page load gives 5 either way.
    int kind;
    const char* reason;
  } cases[] = {
      {"header block",
       {.headers = "Content-Type: text/html\r\nX-Ad: 1\r\n"},
       test::FixedMatch::Of({Rule("||page.example^$header=x-ad")}),
       false,
       0,
       "blocked by $header rule: ||page.example^$header=x-ad"},
      {"header allow-list rule",
       {.headers = "Content-Type: text/html\r\nX-Ad: 1\r\n"},
       test::FixedMatch::Of(
           {Rule("||page.example^$header=x-ad"), Rule("@@||page.example^$header=x-ad")}),
       false,
       3,
       "no body inspection needed"},
      {"url block",
       {.type = TRequestType::Script},
       test::FixedMatch::Of({Rule("||ads.example^")}),
       false,
       0,
       "blocked by url match"},
      {"complete", {.partial = false}, Nothing(), true, 6, "full response processing"},
      {"206",
       {.status = "HTTP/1.1 206 Partial Content\r\n"},
       Nothing(),
       true,
       3,
       "stream bypass: 206 partial content"},
      {"content-range",
       {.headers = "Content-Type: text/html\r\nContent-Range: bytes 0-5/9\r\n"},
       Nothing(),
       true,
       3,
       "stream bypass: content-range header"},
      {"attachment in capitals",
       {.headers = "Content-Type: text/html\r\nContent-Disposition:  ATTACHMENT; filename=a\r\n"},
       Nothing(),
       true,
       3,
       "stream bypass: content-disposition attachment"},
      {"downloadable",
       {.headers = "Content-Type: application/zip\r\n", .type = TRequestType::Other},
       Nothing(),
       false,
       3,
       "stream bypass: downloadable content-type: application/zip"},
      {"content-length above the cap",
       {.headers = big + "31457281\r\n", .type = TRequestType::Script},
       Nothing(),
       false,
       3,
       "stream bypass: content-length 31457281 > cap"},
      {"content-length at the cap",
       {.headers = big + "31457280\r\n", .type = TRequestType::Script},
       Nothing(),
       false,
       3,
       "no body inspection needed"},
      {"a document is judged by its body so far",
       {.headers = "Content-Type: text/html\r\nContent-Length: 31457281\r\n"},
       Nothing(),
       true,
       5,
       "edit the html body as it streams"},
      {"no bypass for a blocking match",
       {.status = "HTTP/1.1 206 Partial\r\n"},
       test::FixedMatch::Of({Rule("||page.example^")}),
       false,
       3,
       "no body inspection needed"},
      {"replace needs the full body",
       {},
       test::FixedMatch::Of({Rule("||page.example^$replace=/a/b/")}),
       true,
       2,
       "content modifiers need the full body"},
      {"html rules stream",
       {},
       test::FixedMatch::Of({}, HtmlRule()),
       true,
       5,
       "edit the html body as it streams"},
      {"html rules over HTTP/1.0 with a length",
       {.status = "HTTP/1.0 200 OK\r\n",
        .headers = "Content-Type: text/html\r\nContent-Length: 9\r\n"},
       test::FixedMatch::Of({}, HtmlRule()),
       true,
       2,
       "content modifiers need the full body"},
      // Held for its whole body up to the kit's bound: the modifiers are given up, and a page
      // is edited as it streams whatever its framing or length.
      {"replace past the held bound",
       {.pastHeldBound = true},
       test::FixedMatch::Of({Rule("||page.example^$replace=/a/b/")}),
       true,
       5,
       "edit the html body as it streams"},
      {"replace on JSON past the held bound",
       {.headers = "Content-Type: application/json\r\n",
        .type = TRequestType::XmlHttpRequest,
        .pastHeldBound = true},
       test::FixedMatch::Of({Rule("||page.example^$replace=/a/b/")}),
       false,
       3,
       "no body inspection needed"},
      {"html rules over HTTP/1.0 with a length past the held bound",
       {.status = "HTTP/1.0 200 OK\r\n",
        .headers = "Content-Type: text/html\r\nContent-Length: 9\r\n",
        .pastHeldBound = true},
       test::FixedMatch::Of({}, HtmlRule()),
       true,
       5,
       "edit the html body as it streams"},
      {"an HTML object past the held bound and the length cap",
       {.headers = "Content-Type: text/html\r\nContent-Length: 31457281\r\n",
        .type = TRequestType::Object,
        .pastHeldBound = true},
       test::FixedMatch::Of({Rule("||page.example^$replace=/a/b/")}),
       true,
       5,
       "edit the html body as it streams"},
      {"html rules without the html filter",
       {},
       test::FixedMatch::Of({}, HtmlRule()),
       false,
       3,
       "no body inspection needed"},
      {"HTTP/1.0 with a length",
       {.status = "HTTP/1.0 200 OK\r\n",
        .headers = "Content-Type: text/html\r\nContent-Length: 9\r\n"},
       Nothing(),
       true,
       4,
       "inject into the buffered html prefix"},
      // A page load is never to pass unedited: its edited body ends with the connection.
      {"a page load over HTTP/1.0 with a length",
       {.status = "HTTP/1.0 200 OK\r\n",
        .headers = "Content-Type: text/html\r\nContent-Length: 9\r\n",
        .navigation = true},
       Nothing(),
       true,
       5,
       "edit the html body as it streams"},
      {"html rules on a page load over HTTP/1.0 with a length",
       {.status = "HTTP/1.0 200 OK\r\n",
        .headers = "Content-Type: text/html\r\nContent-Length: 9\r\n",
        .navigation = true},
       test::FixedMatch::Of({}, HtmlRule()),
       true,
       5,
       "edit the html body as it streams"},
      {"HTTP/1.0 with an empty body",
       {.status = "HTTP/1.0 200 OK\r\n",
        .headers = "Content-Type: text/html\r\nContent-Length: 9\r\n",
        .body = ""},
       Nothing(),
       true,
       1,
       "html body not yet available"},
      {"HTTP/1.0 without a length",
       {.status = "HTTP/1.0 200 OK\r\n"},
       Nothing(),
       true,
       5,
       "edit the html body as it streams"},
      {"HTTP/2", {.http2 = true}, Nothing(), true, 5, "edit the html body as it streams"},
      {"HEAD", {.method = "head"}, Nothing(), true, 4, "inject into the buffered html prefix"},
      {"HEAD of a page load",
       {.method = "HEAD", .navigation = true},
       Nothing(),
       true,
       4,
       "inject into the buffered html prefix"},
      {"document without the html filter", {}, Nothing(), false, 3, "no body inspection needed"},
      {"script",
       {.headers = "Content-Type: text/javascript\r\n", .type = TRequestType::Script},
       Nothing(),
       false,
       3,
       "no body inspection needed"},
      {"no match", {}, nullptr, true, 5, "edit the html body as it streams"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const IHttpMessagePtr response = Response(row.spec);
    TFilterContext context;
    TResponsePlan plan;
    // An old text is put in first, so the check on Reason also proves that a reused plan gets a
    // new one.
    plan.Reason = "stale";
    BuildResponsePlan(*response, &context, row.match, plan, row.htmlFilterApplies,
                      row.spec.navigation, row.spec.pastHeldBound);
    EXPECT_EQ(static_cast<int>(plan.Kind), row.kind);
    EXPECT_EQ(plan.Reason, row.reason);
    // Only a block by a $header rule carries a rule. The URL block is kind 0 too, but its reason
    // has no $header in it, so its HeaderRule must be null.
    EXPECT_EQ(plan.HeaderRule != nullptr,
              row.kind == 0 && plan.Reason.find("$header") != std::string::npos);
  }
}

// The rule and header are those that give a block in the table above with a plain context. Without
// a context, or with an ignored or whitelisted one, the block is skipped and the complete response
// goes on to full processing.
TEST_F(ResponsePlanTest, BlocksNeedAFilteredContext) {
  const IHttpMessagePtr response =
      Response({.headers = "Content-Type: text/html\r\nX-Ad: 1\r\n", .partial = false});
  const IFilterMatchPtr match = test::FixedMatch::Of({Rule("||page.example^$header=x-ad")});
  // State 0 passes a null context, 1 an ignored one and 2 a whitelisted one; no state sets both
  // flags.
  for (const int state : {0, 1, 2}) {
    SCOPED_TRACE(state);
    TFilterContext context;
    context.SetIsIgnored(state == 1);
    context.SetIsWhitelisted(state == 2);
    TResponsePlan plan;
    BuildResponsePlan(*response, state == 0 ? nullptr : &context, match, plan, false, false, false);
    EXPECT_EQ(plan.Kind, TResponsePlanKind::rpFullProcessing);
    EXPECT_EQ(plan.HeaderRule, nullptr);
  }
}

// A false result also has to empty the reason, even for a null response, so no old text survives.
// A complete 206 is not bypassed. The text returned here is the bare cause; in the plan's reason
// it follows "stream bypass: ".
TEST_F(ResponsePlanTest, StreamBypassNeedsAPartialResponse) {
  std::string reason = "stale";
  EXPECT_FALSE(GetStreamBypassReason(nullptr, reason));
  EXPECT_EQ(reason, "");
  reason = "stale";
  EXPECT_FALSE(GetStreamBypassReason(
      Response({.status = "HTTP/1.1 206 x\r\n", .partial = false}).get(), reason));
  EXPECT_EQ(reason, "");
  // The code is found without a reason phrase after it, and also after leading spaces with no
  // version before it.
  for (const char* status : {"HTTP/1.1 206\r\n", "  206 x\r\n"}) {
    SCOPED_TRACE(status);
    EXPECT_TRUE(GetStreamBypassReason(Response({.status = status}).get(), reason));
    EXPECT_EQ(reason, "206 partial content");
  }
  // The code must be a whole word: 2060 starts with 206 but does not count.
  EXPECT_FALSE(GetStreamBypassReason(Response({.status = "HTTP/1.1 2060 x\r\n"}).get(), reason));
}

// Replace, jsonprune, xmlprune and HTML rules each call for the full body on their own. An
// allow-list rule with $content cancels both a replace rule and HTML rules on the same match.
TEST_F(ResponsePlanTest, NeedsFullBodyByRule) {
  const struct {
    const char* name;
    IFilterMatchPtr match;
    bool expected;
    // True when HTML rules are the sole reason for needing the body. The difference matters to the
    // plan: over HTTP/1.1 a match with HTML rules alone is edited as it streams, while a replace
    // rule waits for the whole body.
    bool htmlRulesOnly;
  } cases[] = {
      {"no match", nullptr, false, false},
      {"nothing", Nothing(), false, false},
      {"replace", test::FixedMatch::Of({Rule("||page.example^$replace=/a/b/")}), true, false},
      {"jsonprune", test::FixedMatch::Of({Rule("||page.example^$jsonprune=\\$.ad")}), true, false},
      {"xmlprune", test::FixedMatch::Of({Rule("||page.example^$xmlprune=/ad")}), true, false},
      {"html rules", test::FixedMatch::Of({}, HtmlRule()), true, true},
      {"content allow-list rule",
       test::FixedMatch::Of(
           {Rule("@@||page.example^$content"), Rule("||page.example^$replace=/a/b/")}, HtmlRule()),
       false, false},
  };
  const IHttpMessagePtr response = Response({});
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Starts as the opposite of the expected value, so the row passes only if NeedsFullBody writes
    // the flag, also when it returns false.
    bool htmlRulesOnly = !row.htmlRulesOnly;
    EXPECT_EQ(NeedsFullBody(*response, row.match, htmlRulesOnly), row.expected);
    EXPECT_EQ(htmlRulesOnly, row.htmlRulesOnly);
  }
}

// HEAD is refused in each row that uses it, even for a page load. A GET over HTTP/1.0 is refused
// only with a Content-Length, and a page load lifts that. The version is matched with its case, so
// http/1.1 is refused too, though a page load lifts this as well.
TEST_F(ResponsePlanTest, CanStreamEditHtmlByProtocolAndMethod) {
  const struct {
    const char* name;
    ResponseSpec spec;
    bool expected;
  } cases[] = {
      {"HTTP/1.1", {}, true},
      {"HTTP/2", {.http2 = true}, true},
      {"HEAD on HTTP/2", {.method = "HEAD", .http2 = true}, false},
      {"HTTP/1.0 without a length", {.status = "HTTP/1.0 200 OK\r\n"}, true},
      {"HTTP/1.0 with a length",
       {.status = "HTTP/1.0 200 OK\r\n", .headers = "Content-Length: 3\r\n"},
       false},
      {"lower-case version", {.status = "http/1.1 200 OK\r\n"}, false},
      {"HTTP/1.0 with a length, a page load",
       {.status = "HTTP/1.0 200 OK\r\n", .headers = "Content-Length: 3\r\n", .navigation = true},
       true},
      {"lower-case version, a page load",
       {.status = "http/1.1 200 OK\r\n", .navigation = true},
       true},
      {"HEAD, a page load", {.method = "HEAD", .navigation = true}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CanStreamEditHtml(*Response(row.spec), row.spec.navigation), row.expected);
  }
}

}  // namespace
}  // namespace veq
