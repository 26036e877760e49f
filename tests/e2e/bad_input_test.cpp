// What the road of a page does with large, encoded and policed pages, and with clients that go
// away mid-stream: a 5 MB chunked page and a gzip'd page are edited, a page over 30 MiB passes
// unedited from the chunk that crosses the cap, a page under a Content-Security-Policy gets the
// page scripts with the nonce its rewritten policy allows, and the core keeps serving after curl
// abandons a download.

#include <gtest/gtest.h>

#include "tests/e2e/support/core_site_test.h"

namespace veq::test {
namespace {

using BadInputTest = CoreSiteTest;

constexpr std::size_t kCap = 31457280;

// The page as the site sends it, fetched around the kit.
std::string Direct(const TestSite& site, const std::string& folder, const char* path) {
  return RunCurl(folder, {"--resolve",
                          std::string(TestSite::kHost) + ":" + std::to_string(site.HttpPort()) +
                              ":127.0.0.1",
                          site.HttpUrl(path)})
      .Body;
}

TEST_F(BadInputTest, AGzippedPageIsEdited) {
  const CurlTransfer page = Get(site_.HttpUrl(TestSite::kGzip), AsNavigation({"--compressed"}));
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  EXPECT_TRUE(FindPageScripts(page.Body)) << page.Body;
  const std::string original = TestSite::IndexPage();
  ASSERT_GT(page.Body.size(), original.size());
  // The blocked script's element is taken out; the page's own script stays as it was.
  EXPECT_EQ(page.Body.find("/ads/x.js"), std::string::npos);
  const std::string tail = original.substr(original.find("<script>\n(function"));
  EXPECT_EQ(page.Body.substr(page.Body.size() - tail.size()), tail);
}

// The site sends the head of a chunked page alone; the editor passes a page unedited only from
// the chunk that crosses the 30 MiB cap.
TEST_F(BadInputTest, ChunkedPagesAreEditedUpToTheCap) {
  for (const char* path : {TestSite::kBig, TestSite::kHuge}) {
    SCOPED_TRACE(path);
    const std::string original = Direct(site_, dir_.Path(), path);
    const CurlTransfer page = Get(site_.HttpUrl(path), AsNavigation());
    ASSERT_EQ(page.ExitCode, 0) << page.Messages;
    EXPECT_TRUE(FindPageScripts(page.Body.substr(0, 4096)));
    ASSERT_GT(page.Body.size(), original.size());
    // Past the cap (or past the tags), the rest of the page is the site's own, byte for byte.
    const std::size_t tail = original.size() > kCap ? original.size() - kCap + 4096 : 4096;
    EXPECT_EQ(page.Body.substr(page.Body.size() - tail), original.substr(original.size() - tail));
  }
}

TEST_F(BadInputTest, ThePolicedPageAllowsTheInjectedScripts) {
  const CurlTransfer page = GetOverTls(site_.HttpsUrl(TestSite::kCsp), AsNavigation());
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  ASSERT_TRUE(FindPageScripts(page.Body)) << page.Body;
  const std::size_t at = page.Body.find("nonce=\"", page.Body.find("/veq.js?"));
  ASSERT_NE(at, std::string::npos);
  const std::string nonce = page.Body.substr(at + 7, 16);
  EXPECT_NE(page.Head.find("'nonce-" + nonce + "'"), std::string::npos) << page.Head;
}

TEST_F(BadInputTest, AnAbandonedDownloadLeavesTheCoreServing) {
  // curl gives up on the huge page mid-stream.
  const CurlTransfer aborted =
      Get(site_.HttpUrl(TestSite::kHuge), {"--limit-rate", "2M", "--max-time", "1"});
  EXPECT_EQ(aborted.ExitCode, 28) << aborted.Messages;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    const CurlTransfer page =
        tls ? GetOverTls(site_.HttpsUrl(TestSite::kIndex)) : Get(site_.HttpUrl(TestSite::kIndex));
    ASSERT_EQ(page.ExitCode, 0) << page.Messages;
    EXPECT_NE(page.Head.find("200 OK"), std::string::npos) << page.Head;
    EXPECT_NE(page.Body.find("<div class=\"banner\">"), std::string::npos);
  }
}

}  // namespace
}  // namespace veq::test
