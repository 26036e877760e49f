// The page's panel of a member of the service's group who is not root, through the kit's explicit
// proxy: the kit makes its socket to the local server as the member's program's user, and the
// server still knows it for the kit's. The core runs under accounts of the test's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/service/core_installation.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/e2e/support/headless_firefox.h"
#include "tests/e2e/support/member_panel.h"

namespace veq::test {
namespace {

class MemberPagePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for accounts of the test's own";
    AddMemberAccounts(etc_);
    core_ = std::make_unique<CoreUnderTest>(site_, "", etc_.Launcher());
    const std::optional<std::string> failure = core_->Start({CurlBinary(), kChromiumCommand});
    ASSERT_FALSE(failure) << *failure;
  }
  void TearDown() override {
    if (core_ == nullptr) return;
    if (HasFailure()) std::cout << core_->Diagnostics();
    const std::optional<std::string> problems = core_->Stop();
    EXPECT_FALSE(problems) << *problems;
  }

  TempDir dir_;
  PrivateEtc etc_{dir_.Path() + "etc/"};
  TestSite site_{dir_.Path()};
  std::unique_ptr<CoreUnderTest> core_;
};

TEST_F(MemberPagePanelTest, AMembersPagePanelIsAnsweredThroughTheProxy) {
  const auto [folder, root] = MakeMemberFolder(dir_.Path(), core_->KitRootPem());
  PanelVisit visit;
  visit.Get = [&](const std::string& url, std::vector<std::string> options,
                  const std::vector<std::string>& launcher) {
    options.insert(options.end(),
                   {"--cacert", root, "--noproxy", "", "-x", "http://" + core_->Proxy(), url});
    return RunCurl(folder, options, "curl", launcher);
  };
  visit.PageUrl = site_.HttpsUrl(TestSite::kIndex);
  visit.AdUrl = site_.HttpsUrl(TestSite::kAdScript);
  visit.Origin =
      "https://" + std::string(TestSite::kHost) + ":" + std::to_string(site_.HttpsPort());
  visit.Route.Port =
      static_cast<std::uint16_t>(std::stoi(core_->Proxy().substr(core_->Proxy().rfind(':') + 1)));
  visit.Core = core_.get();
  ExpectThePanelWorksForMembersOnly(visit);
}

// What a new member sees: Firefox of theirs through the proxy, its badge counting the ads blocked
// on the news page.
TEST_F(MemberPagePanelTest, TheBadgeOfAMembersPageCountsWhatWasBlocked) {
  if (!std::filesystem::exists(kFirefox)) GTEST_SKIP() << "needs Firefox ESR";
  namespace fs = std::filesystem;
  const std::string home = SharedFolder(dir_.Path(), "member-home");
  const std::string profile = home + "profile";
  fs::create_directories(profile);
  for (const char* file : {"cert9.db", "key4.db"}) {
    fs::copy_file(core_->UserHome() + ".pki/nssdb/" + file, profile + "/" + file);
  }
  WriteFirefoxProxyPrefs(profile, core_->Proxy());
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    ASSERT_EQ(::chown(entry.path().c_str(), kMemberId, kMemberId), 0) << entry.path();
  }
  ASSERT_EQ(::chown(home.c_str(), kMemberId, kMemberId), 0);
  HeadlessFirefox firefox(home, profile, AsUserCommand(kMember));
  ASSERT_FALSE(firefox.Failure()) << *firefox.Failure();
  const std::optional<std::string> failed = firefox.Navigate(site_.HttpsUrl(TestSite::kNews));
  ASSERT_FALSE(failed) << *failed;
  std::optional<std::string> badge;
  EXPECT_TRUE(CoreInstallation::WaitUntil([&] {
    badge = firefox.ShadowText("body > div", ".badge");
    return badge == "Tessaline: 3 blocked";
  })) << badge.value_or("no badge")
      << "\n"
      << firefox.Output();
}

}  // namespace
}  // namespace veq::test
