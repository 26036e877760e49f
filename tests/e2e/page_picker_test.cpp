// "Block an element" in the page's panel, in headless Chromium through the core, as a person
// uses it: the rule offered for an ad that its class tells apart names the class, never its
// made-up id nor its place among the boxes; once saved, the reload the panel does on the
// server's notice shows the page without the ad, every time. Where the site is allowlisted the
// panel has no "Block an element", whatever the page's styles.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "tests/core/service/core_installation.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/e2e/support/devtools_chromium.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

constexpr const char* kPick = "Block an element";

class PagePickerTest : public CoreSiteTest {
 protected:
  void SetUp() override {
    CoreSiteTest::SetUp();
    if (HasFatalFailure()) return;
    chromium_ = std::make_unique<DevtoolsChromium>(core_.UserHome(), core_.Proxy());
    ASSERT_FALSE(chromium_->Failure()) << *chromium_->Failure();
  }
  void TearDown() override {
    if (HasFailure() && chromium_ != nullptr) std::cout << chromium_->Output();
    chromium_.reset();
    CoreSiteTest::TearDown();
  }

  // Evaluates `expression`; false while the page is between two documents.
  bool PageHolds(const std::string& expression) {
    try {
      return chromium_->Evaluate(expression) == true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // The panel's button with `label` once the panel shows it, opening the panel by its badge when
  // it starts folded; none when it never shows.
  std::optional<PagePoint> PanelButton(const std::string& label) {
    std::optional<PagePoint> button;
    CoreInstallation::WaitUntil([&] {
      button = chromium_->RenderedElement("button", label);
      if (button) return true;
      const std::optional<std::string> badge = chromium_->TextOfClass("badge");
      const std::optional<PagePoint> opener =
          badge ? chromium_->RenderedElement("div", *badge) : std::nullopt;
      if (opener) {
        chromium_->Click(*opener);
        button = chromium_->RenderedElement("button", label);
      }
      return button.has_value();
    });
    return button;
  }
  std::string UserRules() const { return ReadFile(core_.DataDir() + "config/filters/custom.txt"); }
  // Copies the viewport into the build's gallery, for looking at by eye.
  void Keep(const std::string& name) {
    std::filesystem::create_directories(VEQ_GALLERY_DIR);
    EXPECT_TRUE(chromium_->Screenshot(std::string(VEQ_GALLERY_DIR) + name));
  }

  std::unique_ptr<DevtoolsChromium> chromium_;
};

TEST_F(PagePickerTest, APickedAdStaysHiddenThroughThePagesReload) {
  const std::optional<std::string> failed = chromium_->Navigate(site_.HttpsUrl(TestSite::kPicker));
  ASSERT_FALSE(failed) << *failed;
  // Each ad picked in turn on the page as the panel's reload left it.
  for (const std::string ad : {TestSite::kPickerAd, TestSite::kPickerSecondAd}) {
    SCOPED_TRACE(ad);
    const std::string query = "document.querySelector('." + ad + "')";
    // The panel is connected once it counts the blocked ad script.
    ASSERT_TRUE(CoreInstallation::WaitUntil([&] {
      const std::optional<std::string> badge = chromium_->TextOfClass("badge");
      return badge && badge->starts_with("Tessaline: ") && *badge != "Tessaline: 0 blocked";
    })) << chromium_->TextOfClass("badge").value_or("no badge");
    const std::optional<PagePoint> pick = PanelButton(kPick);
    ASSERT_TRUE(pick) << "no \"" << kPick << "\" in the panel";
    if (ad == TestSite::kPickerAd) Keep("picker-panel.png");
    chromium_->Click(*pick);
    ASSERT_TRUE(PageHolds("(window.veqBeforeReload = true)"));
    const nlohmann::json box = chromium_->Evaluate(
        "(function () { var box = " + query +
        ".getBoundingClientRect(); return [box.left + box.width / 2, box.top + box.height / 2]; "
        "})()");
    chromium_->Click({box[0].get<double>(), box[1].get<double>()});

    // The panel hides it at once, then the page loads again on the server's notice.
    ASSERT_TRUE(CoreInstallation::WaitUntil([&] {
      return PageHolds(
          "window.veqBeforeReload === undefined && document.readyState === 'complete'");
    })) << "the page did not load again";
    EXPECT_NE(UserRules().find(std::string(TestSite::kHost) + "##." + ad), std::string::npos)
        << UserRules();
    EXPECT_EQ(UserRules().find("nth-of-type"), std::string::npos) << UserRules();
    EXPECT_EQ(UserRules().find("#ember"), std::string::npos) << UserRules();
    EXPECT_TRUE(PageHolds(query + " !== null && " + query + ".style.display === ''"))
        << "not the page as the site sent it";
    EXPECT_TRUE(CoreInstallation::WaitUntil([&] {
      return PageHolds("getComputedStyle(" + query + ").display === 'none'");
    })) << "the reloaded page shows the ad again";
  }
  EXPECT_TRUE(PageHolds("getComputedStyle(document.querySelector('.card')).display === 'block'"))
      << "the stories are hidden too";
  Keep("picker-after-reload.png");
}

TEST_F(PagePickerTest, AnAllowlistedSitesPanelHasNoPickButton) {
  core_.Send("SetWhitelistRules", R"({"domains":["www.test.example"]})");
  ASSERT_TRUE(CoreInstallation::WaitUntil([&] {
    return !chromium_->Navigate(site_.HttpsUrl(TestSite::kPicker)) &&
           PageHolds(
               "document.querySelector('script[src*=\"/manager.js\"]')"
               ".getAttribute('inwhitelist') === 'true'");
  })) << "the page never came as an allowlisted site's";
  ASSERT_TRUE(PanelButton("Filter this site again")) << "no panel";
  EXPECT_FALSE(chromium_->RenderedElement("button", kPick));
  Keep("picker-allowlisted.png");
}

}  // namespace
}  // namespace veq::test
