// The block page in a real browser: headless Chromium loads it from a loopback server and shows
// the rule and list of a `$document` block, lets the page through at once for another rule, and
// shows nothing when the page sits in a frame.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http/filtering/block_responses.h"
#include "http/html/html_entities.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "rules/network_rule.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/headless_chromium.h"
#include "tests/http/kit_objects.h"
#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

constexpr const char* kRule = "||blocked.example/a\"b\\c/</script>\xC3\xA9$document";

// The page of a frame that writes what its frame shows into its own body.
constexpr const char* kFramePage =
    "<!DOCTYPE html><html><body><iframe id=\"f\" src=\"/blocked\"></iframe><script>"
    "document.getElementById('f').addEventListener('load', function () {"
    "  var d = this.contentDocument;"
    "  document.body.setAttribute('data-frame', (d.getElementById('page') ? 'block page' : 'other')"
    "    + ' [' + d.body.innerText.trim() + ']');"
    "});</script></body></html>";

// The text of the element with the id in a dumped DOM, references decoded.
std::string ElementText(const std::string& dom, const std::string& id) {
  const std::size_t open = dom.find("id=\"" + id + "\">");
  if (open == std::string::npos) return "<missing>";
  const std::size_t start = dom.find('>', open) + 1;
  return HtmlDecode(dom.substr(start, dom.find('<', start) - start));
}

class BlockPageBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(test::kChromium))
      GTEST_SKIP() << "chromium is missing (scripts/setup)";
    auto transaction = std::make_shared<THttpTransaction>(0, 1);
    const IHttpMessagePtr request =
        test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n", "Host: 127.0.0.1\r\n\r\n");
    request->SetRequestType(TRequestType::Document);
    transaction->SetRequest(request);
    request_ = request;
    blockPage_ = BlockPage(kRule);
    ASSERT_FALSE(blockPage_->GetBlockReason().empty());
  }

  IBlockResponsePtr BlockPage(const char* rule) {
    return CreateTypedBlockResponse(core_, *request_, nullptr,
                                    std::make_shared<TNetworkRule>(rule, 999, 0));
  }

  // What Chromium's DOM of the address holds once its scripts have run.
  std::string DumpDom(const std::string& url) { return test::DumpDom(profile_, url); }

  test::HttpResponse Serve(const test::HttpRequest& request) {
    test::HttpResponse response;
    if (request.Target.find("veq-proceed=") != std::string::npos) {
      response.Headers = {{"Content-Type", "text/html"}};
      response.Body = "<html><body>proceeded " + request.Target + "</body></html>";
      return response;
    }
    if (request.Target == "/frame") {
      response.Headers = {{"Content-Type", "text/html"}};
      response.Body = kFramePage;
      return response;
    }
    response.Status = blockPage_->GetHTTPCode();
    response.Reason = "Request Blocked";
    response.Headers = {{"Content-Type", blockPage_->GetContentType()}};
    response.Body = blockPage_->GetBlockReason();
    return response;
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  test::TempDir profile_;
  IHttpMessagePtr request_;
  IBlockResponsePtr blockPage_;
};

TEST_F(BlockPageBrowserTest, ATopWindowShowsTheRuleAndItsList) {
  test::HttpsTestServer server(test::HttpsTestServer::Transport::Plain,
                               [this](const test::HttpRequest& r) { return Serve(r); });
  const std::string dom = DumpDom(server.BaseUrl() + "/blocked");
  EXPECT_NE(dom.find("Page Blocked by"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>Page Blocked by Tessaline</title>"), std::string::npos);
  EXPECT_EQ(ElementText(dom, "rule-text"), kRule);
  EXPECT_EQ(ElementText(dom, "rule-filter"), "Custom Rules");
  EXPECT_NE(dom.find("id=\"page\" class=\"shown\""), std::string::npos);
}

// A rule that does not name documents lets the page through at once, with its one-time value.
TEST_F(BlockPageBrowserTest, ARuleWithoutDocumentProceedsAtOnce) {
  blockPage_ = BlockPage("||blocked.example^");
  test::HttpsTestServer server(test::HttpsTestServer::Transport::Plain,
                               [this](const test::HttpRequest& r) { return Serve(r); });
  const std::string dom = DumpDom(server.BaseUrl() + "/blocked");
  EXPECT_NE(dom.find("proceeded /blocked?veq-proceed="), std::string::npos) << dom;
}

TEST_F(BlockPageBrowserTest, InAFrameThePageShowsNothing) {
  test::HttpsTestServer server(test::HttpsTestServer::Transport::Plain,
                               [this](const test::HttpRequest& r) { return Serve(r); });
  const std::string dom = DumpDom(server.BaseUrl() + "/frame");
  EXPECT_NE(dom.find("data-frame=\"block page []\""), std::string::npos) << dom;
}

}  // namespace
}  // namespace veq
