// Headless Chromium through the kit's explicit proxy with the core started by its exports: the
// core's start puts both roots into the user's NSS database, the page carries the manager script
// and not the ad script's work, and the content script hides the banner. A site that no trusted
// authority signed stays an error: nothing is forged for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/support/core_site_test.h"
#include "tests/http/headless_chromium.h"
#include "tests/kit/protocol/tls_origin.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

// The manager script's address in the page as Chromium shows it.
std::optional<std::string> ManagerAddress(const std::string& dom) {
  return SelfHostAddress(dom, "\" type=\"text/javascript\" src=\"", "\" guid=\"");
}

class ChromiumThroughCore : public CoreSiteTest {
 protected:
  void SetUp() override {
    CoreSiteTest::SetUp();
    if (HasFatalFailure()) return;
    const std::optional<std::string> missing = core_.WaitForBrowserRoots();
    ASSERT_FALSE(missing) << *missing;
  }
  TProcessResult Chromium(const std::string& url, const std::vector<std::string>& switches) {
    return RunChromium(core_.UserHome(), url, switches, core_.Proxy());
  }
};

TEST_F(ChromiumThroughCore, ShowsTheEditedPageWithTheBannerHidden) {
  for (const char* path : {TestSite::kIndex, TestSite::kCsp}) {
    SCOPED_TRACE(path);
    const TProcessResult result = Chromium(site_.HttpsUrl(path), {"--disable-quic", "--dump-dom"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    // The content script takes its own tag away once it ran; its style and the title tell.
    EXPECT_TRUE(ManagerAddress(result.Output)) << result.Output;
    EXPECT_NE(result.Output.find("<style>.banner {"), std::string::npos) << result.Output;
    EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(std::string("<title>") + TestSite::kBannerHidden + "</title>"),
              std::string::npos)
        << result.Output;
  }
}

TEST_F(ChromiumThroughCore, LeavesAScreenshot) {
  const std::string png = core_.Folder() + "page.png";
  const TProcessResult result =
      Chromium(site_.HttpsUrl(TestSite::kIndex), {"--disable-quic", "--screenshot=" + png});
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // For looking at by eye, beside the desktop program's screenshots.
  std::filesystem::create_directories(VEQ_GALLERY_DIR);
  std::filesystem::copy_file(png, std::string(VEQ_GALLERY_DIR) + "chromium-through-core.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ChromiumThroughCore, ClosingMidStreamLeavesTheCoreServing) {
  const TProcessResult chromium =
      Chromium(site_.HttpsUrl(TestSite::kHuge), {"--disable-quic", "--timeout=200", "--dump-dom"});
  (void)chromium;  // it may end either way; the core must not
  const CurlTransfer page = GetOverTls(site_.HttpsUrl(TestSite::kIndex));
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  EXPECT_NE(page.Body.find("<div class=\"banner\">"), std::string::npos);
}

TEST_F(ChromiumThroughCore, ShowsTheCertificateErrorOfAnUntrustedSite) {
  TempDir authorityDir;
  const TestAuthority unknown(authorityDir.Path());  // trusted by nobody
  const TlsOrigin untrusted(unknown, OriginCert::SelfSigned, TestSite::kHost);
  const std::string url =
      std::string("https://") + TestSite::kHost + ":" + std::to_string(untrusted.Port()) + "/";
  const TProcessResult result = Chromium(url, {"--disable-quic", "--dump-dom"});
  EXPECT_EQ(result.Output.find(TlsOrigin::Body()), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("ERR_CERT"), std::string::npos) << result.Output;
}

}  // namespace
}  // namespace veq::test
