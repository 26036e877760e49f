// What a blocked request is answered with: the typed bodies, redirect resources, the block page
// with its configuration, and the counting around them.

#include "http/filtering/block_responses.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/settings/settings_component.h"
#include "http/transactions/http_transaction.h"
#include "http/utils/http_utils.h"
#include "kit/abi/veqkit.h"
#include "rules/network_rule.h"
#include "tests/http/delegating_rule.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// The configuration the block page's script hands to JSON.parse: the text between its quotes,
// unescaped as a script string literal would be, then parsed.
nlohmann::json PageConfiguration(const std::string& page) {
  // The find result points at the marker's first character, so the copy starts marker.size()
  // further on, at the first character inside the quotes. A page without the call yields a JSON
  // null: the tests that read it with value() then get a type_error, and those that index it
  // compare null with the expected text, so both fail.
  const std::string marker = "JSON.parse(\"";
  const std::size_t start = page.find(marker);
  if (start == std::string::npos) return nullptr;
  std::string literal;
  for (std::size_t i = start + marker.size(); i < page.size() && page[i] != '"'; ++i) {
    // Drops the backslash and keeps the character after it, so an escaped quote does not end the
    // loop. A quote in the rule text passes two layers: JSON writes it as \", the script literal
    // as \\\", this loop gives back \" and the JSON parser the bare quote.
    if (page[i] == '\\') ++i;
    literal.push_back(page[i]);
  }
  return nlohmann::json::parse(literal);
}

// Builds a typed request by hand and asks for its block response without running the filter
// events. kit_ is declared first, so it exists before the other members and is destroyed after
// request_ and core_.
class BlockResponsesTest : public ::testing::Test {
 protected:
  // A request of the type for https://host/path, with the extra header lines.
  IHttpTransactionPtr Transaction(TRequestType type, const std::string& host = "ads.example",
                                  const std::string& headerLines = "") {
    auto transaction = std::make_shared<THttpTransaction>(0, 1);
    // Kept in a member as well as in the transaction, because the create functions take the
    // message itself and some tests call them directly with *request_. Each call replaces it. The
    // extra header lines must each end in CR LF, since the blank line that closes the head is
    // appended right behind them.
    request_ = test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET /path HTTP/1.1\r\n",
                                 "Host: " + host + "\r\n" + headerLines + "\r\n", true);
    // The type is set directly, so a case needs no Sec-Fetch-Dest or Accept header to get the type
    // it names.
    request_->SetRequestType(type);
    transaction->SetRequest(request_);
    transaction->SetContext(std::make_shared<TFilterContext>());
    return transaction;
  }
  IBlockResponsePtr Block(TRequestType type, const std::string& ruleText, int listId = 1,
                          const std::string& headerLines = "") {
    // Called for its effect on request_; the local also keeps the transaction alive until the
    // response has been built.
    const IHttpTransactionPtr transaction = Transaction(type, "ads.example", headerLines);
    return CreateTypedBlockResponse(core_, *request_, nullptr,
                                    std::make_shared<TNetworkRule>(ruleText, listId, 0));
  }
  // The block page travels as the block reason and the other bodies as content bytes, so the bytes
  // win and the reason is the fallback. For a blocked style sheet both are empty and the result is
  // an empty string.
  static std::string Body(const IBlockResponse& response) {
    return response.GetContentBytes().empty() ? response.GetBlockReason()
                                              : response.GetContentBytes();
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  IHttpMessagePtr request_;
};

TEST_F(BlockResponsesTest, TypedBodies) {
  // The length is given because the data holds zero bytes: without it the string would end after
  // the first 8 bytes. The literal is split after \xda and \xae because the next characters, c and
  // B, are hex digits and would be read as part of the escape.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\x0b"
      "IDATx\xda"
      "c`\0\x02\0\0\x05\0\x01\xe9\xfa\xdc\xd8\0\0\0\0IEND\xae"
      "B`\x82",
      68);
  // The empty body means two things here: the text/html rows never read it, while the style sheet
  // row does compare with it and so expects a content-length of 0.
  const struct {
    const char* name;
    TRequestType type;
    const char* contentType;
    std::string body;  // empty for the block page
  } cases[] = {
      {"document", TRequestType::Document, "text/html", ""},
      {"sub-document", TRequestType::SubDocument, "text/html", ""},
      {"other", TRequestType::Other, "text/html", ""},
      {"style sheet", TRequestType::Stylesheet, "text/css", ""},
      {"image", TRequestType::Image, "image/png", png},
      {"script", TRequestType::Script, "text/javascript", "/* Blocked by Tessaline */"},
      {"XHR", TRequestType::XmlHttpRequest, "text/javascript", "/* Blocked by Tessaline */"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IBlockResponsePtr response = Block(c.type, "||ads.example^");
    // Checks code and reason phrase together: the line for 500 carries the program's own phrase
    // instead of the standard Internal Server Error.
    EXPECT_EQ(THttpUtils::StatusCodeToHTTPV11Line(response->GetHTTPCode()),
              "HTTP/1.1 500 Request Blocked");
    EXPECT_EQ(response->GetContentType(), c.contentType);
    EXPECT_EQ(response->GetHeader("content-type"), c.contentType);
    const std::string body = Body(*response);
    EXPECT_EQ(response->GetHeader("content-length"), std::to_string(body.size()));
    // The block page runs script, so it is sandboxed. Without allow-same-origin it gets an opaque
    // origin and cannot reach the cookies or storage of the blocked host, while
    // allow-top-navigation still lets it take the tab elsewhere.
    if (std::string(c.contentType) == "text/html") {
      EXPECT_TRUE(body.starts_with("<!DOCTYPE html>"));
      EXPECT_EQ(PageConfiguration(body)["ruleText"], "||ads.example^");
      EXPECT_EQ(response->GetHeader("Access-Control-Allow-Origin"), "") << "no origin reads it";
      EXPECT_EQ(response->GetHeader("Content-Security-Policy"),
                "sandbox allow-scripts allow-top-navigation");
    } else {
      EXPECT_EQ(body, c.body);
      // Browsers refuse the wildcard for requests sent with credentials, so any page may read the
      // stub but not by way of a request that carries cookies.
      EXPECT_EQ(response->GetHeader("Access-Control-Allow-Origin"), "*");
    }
  }
}

// The request is a script in both rows, so status and content type have to come from the named
// resource: noopjs passes as a successful script with 200, while click2load.html is HTML and keeps
// the 500 of a block.
TEST_F(BlockResponsesTest, RedirectResources) {
  const struct {
    const char* rule;
    int status;
    const char* contentType;
    std::string_view bodyStart;
  } cases[] = {
      {"||ads.example^$redirect=noopjs", 200, "application/javascript", "(function() {})()"},
      {"||ads.example^$redirect=click2load.html", 500, "text/html", "<!DOCTYPE html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const IBlockResponsePtr response =
        Block(TRequestType::Script, c.rule, 1, "Origin: https://page.example\r\n");
    EXPECT_EQ(response->GetHTTPCode(), c.status);
    EXPECT_EQ(response->GetContentType(), c.contentType);
    // Only the start is compared, so the rest of a resource can change without touching this test.
    // The empty block reason below shows that a redirect delivers its body as content bytes alone.
    EXPECT_TRUE(response->GetContentBytes().starts_with(c.bodyStart));
    EXPECT_EQ(response->GetBlockReason(), "");
    EXPECT_EQ(response->GetHeader("Access-Control-Allow-Origin"), "*") << "no origin reflected";
    EXPECT_EQ(response->GetHeader("Access-Control-Allow-Credentials"), "");
    EXPECT_EQ(response->GetHeader("cache-control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(response->GetHeader("pragma"), "no-cache");
    EXPECT_EQ(response->GetHeader("expires"), "0");
    // A page that sends Cross-Origin-Embedder-Policy: require-corp loads a foreign resource only
    // if that resource allows it, and this header is what allows the replacement there.
    EXPECT_EQ(response->GetHeader("Cross-Origin-Resource-Policy"), "cross-origin");
  }
}

TEST_F(BlockResponsesTest, ARedirectToAMissingResourceRaises) {
  // The parser refuses unknown names, so the rule names a resource the library has and the
  // test looks it up under a name it does not.
  struct MissingRedirect final : test::DelegatingRule {
    using DelegatingRule::DelegatingRule;
    std::optional<std::string_view> GetAdvancedValue() const override { return "no-such-file"; }
  };
  // Needed only to fill request_, which the call below passes on.
  const IHttpTransactionPtr transaction = Transaction(TRequestType::Script);
  try {
    CreateTypedBlockResponse(core_, *request_, nullptr,
                             std::make_shared<MissingRedirect>(std::make_shared<TNetworkRule>(
                                 "||ads.example^$redirect=noopjs", 1, 0)));
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it. An
    // exception of another type is not caught here either and fails the test through the
    // framework.
    FAIL() << "no exception";
  } catch (const CustomVeqException& error) {
    EXPECT_STREQ(error.what(), "Invalid redirect rule");
  }
}

// A page of another origin may not read a blocked answer with the user's cookies.
TEST_F(BlockResponsesTest, NoAnswerNamesTheOrigin) {
  // Covers answers with the block page and answers with a stub body, as the two get different
  // Access-Control-Allow-Origin values.
  for (const TRequestType type : {TRequestType::Document, TRequestType::Other, TRequestType::Image,
                                  TRequestType::XmlHttpRequest}) {
    SCOPED_TRACE(static_cast<int>(type));
    const IBlockResponsePtr response =
        Block(type, "||ads.example^", 1, "Origin: http://evil.test\r\n");
    // Searches the whole header block, so the origin is found under whatever header name it might
    // be echoed.
    EXPECT_EQ(response->GetHeaders()->ToStringEx().find("evil.test"), std::string::npos);
    EXPECT_EQ(response->GetHeader("Access-Control-Allow-Credentials"), "");
  }
}

// In these rows isTrustedFilter follows the $document modifier and not the list: lists 1 and 999
// each appear with true and with false. List 1 is (unknown) because this test loads no filters
// into the filter manager; AListedFilterIsNamed does and gets the real name.
TEST_F(BlockResponsesTest, TheBlockPageConfiguration) {
  const struct {
    const char* rule;
    int listId;
    const char* filterName;
    bool blockPopups;
    bool isTrustedFilter;
  } cases[] = {
      {"||ads.example^$document", 1, "(unknown)", false, true},
      {"||ads.example^$popup", 1, "(unknown)", true, false},
      {"||ads.example^", 999, "Custom Rules", false, false},
      {"||ads.example/a\"b\\c/</script>\xC3\xA9$document", 999, "Custom Rules", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string page = Body(*Block(TRequestType::Document, c.rule, c.listId));
    EXPECT_EQ(page.find("%CONFIGURATION%"), std::string::npos);
    // An HTML parser ends a script element at the first closing tag, even inside a string, so the
    // rule text must not appear raw. The page has closing tags of its own; the two bytes of the
    // accented letter after the tag make the search hit only the one from the rule.
    EXPECT_EQ(page.find("</script>\xC3\xA9"), std::string::npos) << "rule text escaped";
    nlohmann::json config = PageConfiguration(page);
    // The value differs on each page, so it is taken out before the comparison. What remains is
    // compared as a whole object, which makes an unexpected extra key fail as well as a missing
    // one.
    const std::string ticket = config.value("proceedTicket", "");
    config.erase("proceedTicket");
    const nlohmann::json expected = {{"ruleText", c.rule},
                                     {"ruleFilter", c.filterName},
                                     {"blockPopups", c.blockPopups},
                                     {"isTrustedFilter", c.isTrustedFilter}};
    EXPECT_EQ(config, expected);
    EXPECT_EQ(ticket.size(), 32u);
    // The fixture's request is for /path, so a value issued for that page must not open /other on
    // the same host.
    EXPECT_FALSE(core_.PageSecrets().RedeemProceedTicket("https://ads.example/other", ticket));
  }
}

// Each block page has a value of its own, good once for its own address; a frame's has none.
TEST_F(BlockResponsesTest, TheBlockPageCarriesAOneTimeValueForItsUrl) {
  // The default of ? tells a missing key from an empty value: the sub-document check below expects
  // an empty string, so the key has to be there.
  const auto ticketOf = [this](TRequestType type) {
    return PageConfiguration(Body(*Block(type, "||ads.example^$document")))
        .value("proceedTicket", "?");
  };
  const std::string first = ticketOf(TRequestType::Document);
  const std::string second = ticketOf(TRequestType::Document);
  EXPECT_NE(first, second);
  EXPECT_EQ(ticketOf(TRequestType::SubDocument), "");
  // The address is the one Transaction builds from its Host header and request line. Both values
  // are issued before either is redeemed, so this also shows that a newer page does not cancel the
  // value of an older one, and the last check that spending the first leaves the second usable.
  EXPECT_TRUE(core_.PageSecrets().RedeemProceedTicket("https://ads.example/path", first));
  EXPECT_FALSE(core_.PageSecrets().RedeemProceedTicket("https://ads.example/path", first));
  EXPECT_TRUE(core_.PageSecrets().RedeemProceedTicket("https://ads.example/path", second));
}

TEST_F(BlockResponsesTest, AListedFilterIsNamed) {
  core_.FilterManager().LoadFilters();
  // An assertion that ends the test, because the next line dereferences the filter.
  ASSERT_TRUE(core_.FilterManager().GetFilter(1));
  EXPECT_EQ(GetFilterName(core_, 1), core_.FilterManager().GetFilter(1)->GetName());
  EXPECT_EQ(GetFilterName(core_, 1), "Tessaline Base filter");
  EXPECT_EQ(GetFilterName(core_, 123456), "(unknown)");
  EXPECT_EQ(GetFilterName(core_, 999), "Custom Rules");
}

// Here the blocked message is the response and not the request. Its own Content-Type, charset
// included, is carried over, where the same rule type applied to a request gives plain text/html.
TEST_F(BlockResponsesTest, ABlockedResponseKeepsItsContentType) {
  const IHttpTransactionPtr transaction =
      Transaction(TRequestType::Document, "ads.example", "Sec-Fetch-Dest: document\r\n");
  const IHttpMessagePtr response =
      test::MakeMessage(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                        "Content-Type: text/html; charset=utf-8\r\n\r\n");
  transaction->SetResponse(response);
  const IBlockResponsePtr block = CreateTypedBlockResponse(
      core_, *response, nullptr, std::make_shared<TNetworkRule>("||ads.example^$document", 1, 0));
  EXPECT_EQ(block->GetContentType(), "text/html; charset=utf-8");
}

TEST_F(BlockResponsesTest, TheInstallationIdNeverReachesTheBlockPage) {
  const std::string page = Body(*Block(TRequestType::Document, "||ads.example^$document"));
  const std::string installationId = TSettingsComponent::GetUUID();
  // Searching for an empty string succeeds at position 0, so without this condition an
  // installation that has no id would fail the test.
  if (!installationId.empty()) {
    EXPECT_EQ(page.find(installationId), std::string::npos);
  }
  EXPECT_EQ(page.find(core_.GetPageToken("https://ads.example/")), std::string::npos);
}

TEST_F(BlockResponsesTest, ACountedBlockCountsThePageAndTheList) {
  const IHttpTransactionPtr transaction =
      Transaction(TRequestType::Script, "ads.example", "Referer: https://www.page.example/\r\n");
  CreateCountedBlockResponse(core_, *request_, *transaction, nullptr,
                             std::make_shared<TNetworkRule>("||ads.example^", 7, 0));
  EXPECT_EQ(core_.BlockCounter().Get("page.example", false), 1);
  // The pair is the rule's list id and the number of blocks, here list 7 with a single one.
  EXPECT_EQ(core_.Counted(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 1}}));
}

}  // namespace
}  // namespace veq
