/*
 * Runs TAdvancedRules on hand-built requests and responses and checks both the edited message and
 * what is reported to the host. The fixture loads one rule list into a real engine, Request and
 * Response build a message together with its transaction, and Run matches and applies the rules.
 * The rules either edit the message in place or leave a block response that the caller has to send
 * instead. Counts and warnings collect in a fake host that lives as long as the test, so they add
 * up over several runs.
 */
#include "http/advanced/advanced_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/headers/http_headers.h"
#include "http/messages/http_content.h"
#include "http/transactions/http_transaction.h"
#include "rules/matching_result.h"
#include "rules/network_rule.h"
#include "tests/http/advanced/throwing_modifier_rule.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/filtering/fixed_match.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Each test has its own host name, so its rules cannot affect the others. Some rules are there to
// do nothing: /absent/ and /never/ find no text and must not be counted. The doubled backslashes
// are C++ escapes, so the engine reads \/ and \$.
constexpr const char* kRules =
    "||shop.example^$removeparam=utm_source\n"
    "||shop.example^$urltransform=/old/new/\n"
    "||moved.example^$urltransform=/^http:\\/\\/moved\\.example/http:\\/\\/mirror.example/\n"
    "||page.example^$csp=script-src 'self'\n"
    "||page.example^$csp=frame-src 'none'\n"
    "||page.example^$permissions=camera=()\n"
    "||page.example^$permissions=geolocation=(),subdocument\n"
    "||page.example^$referrerpolicy=no-referrer\n"
    "||plain.example^$removeheader=x-tracker\n"
    "||plain.example^$replace=/secret/public/\n"
    "@@||plain.example^$content\n"
    "||api.example^$jsonprune=\\$.ads\n"
    "||text.example^$replace=/absent/present/\n"
    "||text.example^$replace=/one/two/\n"
    "||video.example^$hls=/ad-one/\n"
    "||video.example^$hls=/ad-two/\n"
    "||video.example^$hls=/never/\n";

// Counts and logs what the rules report.
class FakeAdvancedRulesHost final : public IAdvancedRulesHost {
 public:
  void CountBlock() override { ++blocks; }
  void CountRule(int filterListId) override { rules.push_back(filterListId); }
  void LogWarning(std::string_view message) override { warnings.emplace_back(message); }
  // A fixed address, so the expected warning text does not depend on the request under test.
  std::string GetTransactionURL() override { return "http://page.test/"; }

  int blocks = 0;
  // Holds the filter list id of each reported rule in the order of the reports, with repeats kept.
  std::vector<int> rules;
  std::vector<std::string> warnings;
};

class AdvancedRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { core_.LoadRules(kRules); }

  // A request for http://host/path, and its match.
  IHttpMessagePtr Request(const std::string& method, const std::string& host,
                          const std::string& path, TRequestType type = TRequestType::Document) {
    // Each call replaces the fixture's transaction, and Run matches against the current one. A
    // message therefore has to be run before the next one is built.
    transaction_ = std::make_shared<THttpTransaction>(0, 1);
    IHttpMessagePtr request =
        test::MakeMessage(PF_OBJECT_HTTP_REQUEST, method + " " + path + " HTTP/1.1\r\n",
                          "Host: " + host + "\r\n\r\n");
    request->SetRequestType(type);
    transaction_->SetRequest(request);
    transaction_->SetContext(std::make_shared<TFilterContext>());
    return request;
  }
  // The response to Request(method, host, path, type) with the headers and body.
  IHttpMessagePtr Response(const std::string& host, TRequestType type, const std::string& headers,
                           const std::string& body = "") {
    // A response is matched together with its request, so a GET for "/" on the same host and of
    // the same type is made first.
    Request("GET", host, "/", type);
    IHttpMessagePtr response =
        test::MakeMessage(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", headers + "\r\n");
    transaction_->SetResponse(response);
    response->SetRequestType(type);
    if (!body.empty()) response->GetContent()->SetContentBytes(body);
    return response;
  }
  std::unique_ptr<TAdvancedRules> Run(const IHttpMessagePtr& message) {
    const IFilterMatchPtr match =
        MatchTransaction(core_.Engine(), message.get(), transaction_.get());
    // The object is returned after Apply because the block response and the count of CSP values
    // are read from it.
    auto rules = std::make_unique<TAdvancedRules>(message, host_, match);
    rules->Apply();
    return rules;
  }
  static std::string Body(const IHttpMessagePtr& message) {
    return message->GetContent()->GetContentAsBytes();
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  FakeAdvancedRulesHost host_;
  IHttpTransactionPtr transaction_;
};

// GET and HEAD are redirected with 302. POST gets 307, which makes the client repeat the method
// and the body. PUT and OPTIONS are not redirected, and their URL keeps the parameter.
TEST_F(AdvancedRulesTest, RemoveParamRedirectsBySafeMethodsOnly) {
  const struct {
    const char* method;
    int status;  // 0: no redirect
  } cases[] = {{"GET", 302}, {"HEAD", 302}, {"POST", 307}, {"PUT", 0}, {"OPTIONS", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const IHttpMessagePtr request = Request(c.method, "shop.example", "/item?id=1&utm_source=x");
    const auto rules = Run(request);
    if (c.status == 0) {
      EXPECT_EQ(rules->GetBlockResponse(), nullptr);
      EXPECT_EQ(request->GetURL(), "http://shop.example/item?id=1&utm_source=x");
      // There is no block response to inspect in these cases.
      continue;
    }
    ASSERT_NE(rules->GetBlockResponse(), nullptr);
    EXPECT_EQ(rules->GetBlockResponse()->GetHTTPCode(), c.status);
    EXPECT_EQ(rules->GetBlockResponse()->GetHeaders()->GetLocation(),
              "http://shop.example/item?id=1");
  }
}

// A change within the path is written into the request, which then goes on to the same server. A
// change of origin needs another connection, so the client is sent there with a 302 and the
// request keeps its old URL.
TEST_F(AdvancedRulesTest, UrlTransformOfThePathInPlaceOfTheOriginByRedirect) {
  const IHttpMessagePtr path = Request("GET", "shop.example", "/old/page");
  const auto inPlace = Run(path);
  EXPECT_EQ(inPlace->GetBlockResponse(), nullptr);
  EXPECT_EQ(path->GetURL(), "http://shop.example/new/page");

  const IHttpMessagePtr moved = Request("GET", "moved.example", "/a");
  const auto redirect = Run(moved);
  ASSERT_NE(redirect->GetBlockResponse(), nullptr);
  EXPECT_EQ(redirect->GetBlockResponse()->GetHTTPCode(), 302);
  EXPECT_EQ(redirect->GetBlockResponse()->GetHeaders()->GetLocation(), "http://mirror.example/a");
  EXPECT_EQ(moved->GetURL(), "http://moved.example/a");
}

TEST_F(AdvancedRulesTest, PolicyHeadersOnDocuments) {
  const IHttpMessagePtr document =
      Response("page.example", TRequestType::Document,
               "Content-Security-Policy: default-src 'self'\r\nReferrer-Policy: unsafe-url\r\n");
  const auto rules = Run(document);
  // Counts the values the rules add, not those in the message: two here, although three are
  // present afterwards.
  EXPECT_EQ(rules->GetCspValueCount(), 2);
  const IHTTPHeadersPtr headers = document->GetHeaders();
  // CSP values are appended and the site's own policy stays first, since a browser enforces all
  // policies together and a further one can only restrict more. The referrer policy, in contrast,
  // is replaced.
  EXPECT_EQ(
      headers->GetHeaderValues("content-security-policy")->GetHeaderValues(),
      (std::vector<std::string>{"default-src 'self'", "script-src 'self'", "frame-src 'none'"}));
  EXPECT_EQ(headers->GetValue("permissions-policy"), "camera=()");
  EXPECT_EQ(headers->GetValue("referrer-policy"), "no-referrer");

  const IHttpMessagePtr frame = Response("page.example", TRequestType::SubDocument, "");
  EXPECT_EQ(Run(frame)->GetCspValueCount(), 2);
  // The geolocation rule names subdocument and so applies to the frame and not to the document
  // above. The camera rule does the reverse, while the two CSP rules act on both.
  EXPECT_EQ(frame->GetHeaders()->GetValue("permissions-policy"), "geolocation=()");

  // Policies are set on pages and frames only, so an image from the same host keeps its headers
  // untouched.
  const IHttpMessagePtr image = Response("page.example", TRequestType::Image, "");
  EXPECT_EQ(Run(image)->GetCspValueCount(), 0);
  EXPECT_FALSE(image->GetHeaders()->ContainsKey("content-security-policy"));
  EXPECT_FALSE(image->GetHeaders()->ContainsKey("permissions-policy"));
  EXPECT_FALSE(image->GetHeaders()->ContainsKey("referrer-policy"));
}

// The $content exception switches off the $replace rule, so "secret" stays in the body, while
// $removeheader still acts. Removing a header is not counted as a block.
TEST_F(AdvancedRulesTest, AContentExceptionKeepsHeaderEditsAndLeavesTheBodyAlone) {
  const IHttpMessagePtr response =
      Response("plain.example", TRequestType::Document,
               "Content-Type: text/html\r\nX-Tracker: 1\r\n", "a secret page");
  Run(response);
  EXPECT_FALSE(response->GetHeaders()->ContainsKey("x-tracker"));
  EXPECT_EQ(Body(response), "a secret page");
  EXPECT_EQ(host_.blocks, 0);
}

TEST_F(AdvancedRulesTest, LargeBodiesAreNeverEdited) {
  const std::string small = R"({"ads":[1],"data":2})";
  const IHttpMessagePtr pruned = Response("api.example", TRequestType::XmlHttpRequest,
                                          "Content-Type: application/json\r\n", small);
  Run(pruned);
  EXPECT_EQ(Body(pruned), R"({"data":2})");
  EXPECT_EQ(host_.blocks, 1);

  // Twelve MiB of padding put the body above the size that is still edited. It holds the same
  // "ads" key as the small one, so only the size explains why it is left alone.
  const std::string large = R"({"ads":[1],"pad":")" + std::string(12 * 1024 * 1024, 'x') + R"("})";
  const IHttpMessagePtr untouched = Response("api.example", TRequestType::XmlHttpRequest,
                                             "Content-Type: application/json\r\n", large);
  Run(untouched);
  EXPECT_EQ(Body(untouched), large);
  // Still the 1 from the small body, as the host is shared by both runs.
  EXPECT_EQ(host_.blocks, 1);
}

TEST_F(AdvancedRulesTest, OnlyReplacementsThatChangeTheTextCount) {
  const IHttpMessagePtr response = Response("text.example", TRequestType::XmlHttpRequest,
                                            "Content-Type: text/plain\r\n", "one and one");
  Run(response);
  EXPECT_EQ(Body(response), "two and two");
  EXPECT_EQ(host_.blocks, 1);
  // Two $replace rules match the host, but only the one that found "one" is reported. Replacing
  // both occurrences counts once.
  EXPECT_EQ(host_.rules, std::vector<int>{1});
}

TEST_F(AdvancedRulesTest, AFailingBodyRuleIsLoggedAndTheNextRunsOnTheSameText) {
  const IHttpMessagePtr response = Response("text.example", TRequestType::XmlHttpRequest,
                                            "Content-Type: text/plain\r\n", "one and one");
  // The match is put together by hand, because a rule that throws cannot come from the rule text.
  // The exception must neither escape from Apply nor lose the body, so the working rule still
  // turns "one" into "two".
  const auto broken = std::make_shared<test::ThrowingModifierRule>(
      std::make_shared<TNetworkRule>("||text.example^$replace=/a/b/", 1, 0));
  const auto good = std::make_shared<TNetworkRule>("||text.example^$replace=/one/two/", 1, 1);
  auto match = std::make_shared<test::FixedMatch>(
      std::make_shared<TMatchingResult>(TNetworkRules{good, broken}, nullptr));
  TAdvancedRules rules(response, host_, match);
  rules.Apply();
  // The warning names the modifier, the exception, the rule text and the address supplied by the
  // host, which is enough to find the faulty rule.
  EXPECT_EQ(host_.warnings,
            std::vector<std::string>{"$replace failed (CustomVeqException: broken modifier) "
                                     "rule=||text.example^$replace=/a/b/ url=http://page.test/"});
  EXPECT_EQ(Body(response), "two and two");
  EXPECT_EQ(host_.blocks, 1);
}

TEST_F(AdvancedRulesTest, HlsPlaylistsAreStoredAsUtf8AndCountedPerActingRule) {
  // The bytes C3 A9 are an é in UTF-8, although the header below declares iso-8859-1. The escape
  // ends at the dot, which is not a hex digit.
  const std::string playlist =
      "#EXTM3U\n#EXTINF:5,\nshow-1.ts\n#EXTINF:5,\nad-one.ts\n#EXTINF:5,\nad-two.ts\n"
      "#EXTINF:5,\nshow-\xC3\xA9.ts\n";
  const IHttpMessagePtr response =
      Response("video.example", TRequestType::XmlHttpRequest,
               "Content-Type: application/vnd.apple.mpegurl; charset=iso-8859-1\r\n", playlist);
  Run(response);
  // Each advertisement goes together with the #EXTINF line before it, since a duration without its
  // segment would break the playlist.
  EXPECT_EQ(Body(response), "#EXTM3U\n#EXTINF:5,\nshow-1.ts\n#EXTINF:5,\nshow-\xC3\xA9.ts\n");
  // Reading as text gives the same é as reading the bytes. Had the body still been decoded as
  // iso-8859-1, the two bytes would have become two characters.
  EXPECT_EQ(response->GetContent()->GetContentAsString(),
            "#EXTM3U\n#EXTINF:5,\nshow-1.ts\n#EXTINF:5,\nshow-\xC3\xA9.ts\n");
  EXPECT_EQ(host_.blocks, 1);
  // One edited playlist is one block, but each rule that removed something is reported: two
  // entries for the two advertisements and none for /never/.
  EXPECT_EQ(host_.rules, (std::vector<int>{1, 1}));
}

// A null match is allowed and means there is nothing to do, even for a URL that the $removeparam
// rule would otherwise shorten.
TEST_F(AdvancedRulesTest, NothingWithoutAMatch) {
  const IHttpMessagePtr request = Request("GET", "shop.example", "/item?utm_source=x");
  TAdvancedRules rules(request, host_, nullptr);
  EXPECT_FALSE(rules.Apply());
  EXPECT_EQ(rules.GetBlockResponse(), nullptr);
}

}  // namespace
}  // namespace veq
