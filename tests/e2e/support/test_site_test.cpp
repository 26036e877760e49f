// The end-to-end tests' site on its own: every page over HTTP, HTTPS and HTTP/2, as a client that
// resolves the site's name to loopback and trusts the test authority sees it; the news page's
// script, in Chromium without a blocker, reports every ad.

#include "tests/e2e/support/test_site.h"

#include <gtest/gtest.h>

#include "tests/e2e/support/curl_run.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

// Each test gets a fresh folder and its own running site, so the count of served requests starts
// at zero every time.
class TestSiteTest : public ::testing::Test {
 protected:
  // Curl matches a --resolve entry by host and port together, so the name needs one entry for each
  // of the three servers. The list is taken by value because these entries are added to the
  // caller's options.
  CurlTransfer Get(const std::string& url, std::vector<std::string> options = {}) {
    for (const std::uint16_t port : {site_.HttpPort(), site_.HttpsPort(), site_.Http2Port()}) {
      options.push_back("--resolve");
      options.push_back(std::string(TestSite::kHost) + ":" + std::to_string(port) + ":127.0.0.1");
    }
    options.insert(options.end(), {"--cacert", site_.CaFile(), url});
    return RunCurl(dir_.Path(), options);
  }

  // Must stay declared before site_, whose initializer uses its path; members are destroyed in
  // reverse order, so the site also goes before its folder.
  TempDir dir_;
  TestSite site_{dir_.Path()};
};

TEST_F(TestSiteTest, ServesEveryPageOverHttpAndHttps) {
  struct Case {
    const char* path;
    std::vector<std::string> options;
    std::string headPart;
    std::size_t minimumSize;
    std::string bodyPart;
  };
  // For the gzip page, --compressed makes curl decode the body while the head still names the
  // coding, so one case checks both. A minimum size of 0 accepts a body of any length.
  const std::vector<Case> cases = {
      {TestSite::kIndex, {}, "Content-Type: text/html", 0, "<div class=\"banner\">"},
      {TestSite::kAdScript, {}, "Content-Type: text/javascript", 0, "ads-ran"},
      {TestSite::kBig, {}, "Transfer-Encoding: chunked", 5000000, "</body></html>"},
      {TestSite::kDownload,
       {},
       "Content-Type: application/octet-stream",
       31 * 1024 * 1024,
       "</body></html>"},
      {TestSite::kGzip, {"--compressed"}, "Content-Encoding: gzip", 0, "<div class=\"banner\">"},
      {TestSite::kCsp,
       {},
       std::string("Content-Security-Policy: ") + TestSite::kCspPolicy,
       0,
       "<script nonce=\"site\">"},
      {TestSite::kNews, {}, "Content-Type: text/html", 0, "<h1 id=\"headline\">"},
      {TestSite::kSponsorScript, {}, "Content-Type: text/javascript", 0, "script-ad"},
      {"/missing", {}, "404 Not Found", 0, "not found"},
  };
  for (const bool tls : {false, true}) {
    for (const Case& c : cases) {
      const std::string url = tls ? site_.HttpsUrl(c.path) : site_.HttpUrl(c.path);
      SCOPED_TRACE(url);
      const CurlTransfer transfer = Get(url, c.options);
      // The "/missing" case must pass here too: a 404 answer counts as a completed transfer.
      ASSERT_EQ(transfer.ExitCode, 0) << transfer.Messages;
      EXPECT_NE(transfer.Head.find(c.headPart), std::string::npos) << transfer.Head;
      EXPECT_GE(transfer.Body.size(), c.minimumSize);
      EXPECT_NE(transfer.Body.find(c.bodyPart), std::string::npos);
    }
  }
  // Nine cases over two schemes make 18 targets, the 404 included; a repeated request would break
  // the count.
  EXPECT_EQ(site_.Served().size(), 2 * cases.size());
}

TEST_F(TestSiteTest, ServesTheIndexAndTheScriptOverHttp2) {
  // Port 0 means nghttpd did not start, so the test stops before building a URL on it.
  ASSERT_NE(site_.Http2Port(), 0);
  for (const char* path : {TestSite::kIndex, TestSite::kAdScript}) {
    SCOPED_TRACE(path);
    const CurlTransfer transfer = Get(site_.Http2Url(path), {"--http2"});
    ASSERT_EQ(transfer.ExitCode, 0) << transfer.Messages;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(transfer.Head.rfind("HTTP/2 200", 0), 0u) << transfer.Head;
    // Converting one side to std::string compares the text of the paths, not their pointers.
    EXPECT_EQ(transfer.Body,
              path == std::string(TestSite::kIndex) ? TestSite::IndexPage() : TestSite::AdScript());
  }
}

TEST_F(TestSiteTest, TheNewsPageReportsEveryAdThatShows) {
  // The dumped DOM holds the title as the page's script left it, and plain HTTP spares Chromium
  // from having to trust the test authority.
  const TProcessResult result =
      RunChromium(dir_.Path(), site_.HttpUrl(TestSite::kNews), {"--dump-dom"}, "",
                  "MAP " + std::string(TestSite::kHost) + " 127.0.0.1, ");
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("<title>ads:box,aside,image,frame,script content:ok</title>"),
            std::string::npos)
      << result.Output;
}

}  // namespace
}  // namespace veq::test
