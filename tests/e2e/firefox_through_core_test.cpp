// Headless Firefox ESR with a brand-new profile through the kit's explicit proxy, the core started
// by its exports: the profile holds the user's NSS database as the core's start left it, and the
// in-page manager's badge counts the ads blocked on the news page, over HTTP and HTTPS, also
// when the page's requests name no page.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/core/service/core_installation.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/e2e/support/headless_firefox.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;

using FirefoxThroughCore = CoreSiteTest;

TEST_F(FirefoxThroughCore, TheBadgeCountsTheAdsBlockedOnThePage) {
  if (!fs::exists(kFirefox)) GTEST_SKIP() << "needs Firefox ESR";
  const std::string home = dir_.Path() + "firefox/";
  const std::string profile = home + "profile";
  fs::create_directories(profile);
  for (const char* file : {"cert9.db", "key4.db"}) {
    fs::copy_file(core_.UserHome() + ".pki/nssdb/" + file, profile + "/" + file);
  }
  WriteFirefoxProxyPrefs(profile, core_.Proxy());
  HeadlessFirefox firefox(home, profile);
  ASSERT_FALSE(firefox.Failure()) << *firefox.Failure();

  // The news page's script, image and frame; the boxes that element hiding removes are no
  // requests.
  const std::string expected = "Tessaline: 3 blocked";
  const struct {
    const char* name;
    bool tls;
    const char* path;
  } pages[] = {
      {"HTTP", false, TestSite::kNews},
      {"HTTPS", true, TestSite::kNews},
      {"HTTPS, no referrer", true, TestSite::kNewsWithoutReferrer},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    const std::optional<std::string> failed =
        firefox.Navigate(page.tls ? site_.HttpsUrl(page.path) : site_.HttpUrl(page.path));
    ASSERT_FALSE(failed) << *failed;
    std::optional<std::string> badge;
    EXPECT_TRUE(CoreInstallation::WaitUntil([&] {
      badge = firefox.ShadowText("body > div", ".badge");
      return badge == expected;
    })) << badge.value_or("no badge")
        << "\n"
        << firefox.Output();
  }
}

}  // namespace
}  // namespace veq::test
