/*
 * Checks the GUI's small free functions one by one: duration texts, e-mail syntax, random and
 * stored ids, site links and switching off redraws. Most need no setup, but the client id and the
 * links work on process-wide paths, registry and launcher. Those tests share a fixture with a
 * registry kept in memory, and the link test swaps the launcher for a recorder.
 */
#include "gui/veq_helper.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "gui/localization/localization.h"
#include "rules/url/url_utils.h"
#include "tests/support/file_io.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// A unit is used once at least two whole ones fit, and the rest is cut off. So 90 seconds stay
// seconds, 7199 seconds are 119 minutes, and 129600 seconds are 36 hours because they make only
// one full day. Months count 30 days and years 365: 63071999 seconds give 24 months, one second
// more gives 2 years.
TEST(VeqHelperTest, ElapsedTimeUsesTheLargestUnitThatCountsTwo) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},   {1, "1 second"},       {59, "59 seconds"},      {90, "90 seconds"},
      {120, "2 minutes"}, {7199, "119 minutes"}, {7200, "2 hours"},       {129600, "36 hours"},
      {172800, "2 days"}, {5184000, "2 months"}, {63071999, "24 months"}, {63072000, "2 years"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatElapsedTime(c.seconds), c.text);
  }
}

TEST(VeqHelperTest, ElapsedTimeTextsComeFromTheCatalog) {
  test::TempDir dir;
  test::WriteFile(dir.Path() + "en.json", R"({"TForm3.IDS_196":"%d Tage"})");
  // Keeps the catalog that was in place and hands it back at the end, because the localization is
  // shared by the whole process and other tests expect the usual texts.
  auto previous = SetLocalization(std::make_unique<TVEQLocalization>(dir.Path()));
  EXPECT_EQ(FormatElapsedTime(3 * 86400), "3 Tage");
  SetLocalization(std::move(previous));
}

// The domain needs a dot with something on both sides, and a last part of one letter is enough. A
// second @ or a space makes the address invalid.
TEST(VeqHelperTest, EmailAddresses) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"ann@mail.test", true},    {"a.b+c_d-e@x-y.co.uk", true},
      {"ann@mail.t", true},       {"", false},
      {"ann@mail", false},        {"ann@.test", false},
      {"@mail.test", false},      {"ann@mail.test.", false},
      {"ann mail@x.test", false}, {"ann@@mail.test", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidEmail(c.text), c.valid);
  }
}

TEST(VeqHelperTest, RandomIdsAreLowerCaseHex) {
  const std::string id = GenerateRandomId(16);
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(GenerateRandomId(16), id);
  // The argument counts characters and not bytes, so 0 gives an empty id.
  EXPECT_EQ(GenerateRandomId(0), "");
}

class ClientIdTest : public ::testing::Test {
 protected:
  void SetUp() override { TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/"); }
  test::TempDir dir_;
  test::ScopedMemoryRegistry registry_;
};

TEST_F(ClientIdTest, MadeOnceAndKeptInTheUsersProductKey) {
  const std::string id = GetClientId();
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(GetClientId(), id);
  EXPECT_EQ(OpenProductRegistry(rkUserProduct, true)->getRegSetting("id"), id);
  // The id belongs to the user: the product key shared by all users stays without one.
  EXPECT_EQ(OpenProductRegistry(rkProduct, true)->getRegSetting("id"), "");
}

TEST_F(ClientIdTest, SiteLinksGoThroughTheOpener) {
  std::vector<std::string> opened;
  test::ScopedSeam<TURLUtils::TUrlLauncher> launcher(
      &TURLUtils::SetUrlLauncher, [&](const std::string& url) { opened.push_back(url); });
  OpenSiteLink("https://tessaline.test/pricing");
  OpenSiteLink("https://tessaline.test/handle/renew");
  // This link is dropped without reaching the launcher, so three calls leave two entries.
  OpenSiteLink("file:///etc/passwd");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "https://tessaline.test/pricing");
  // The link under /handle/ carries the client id as its v parameter, while the pricing link is
  // opened unchanged.
  EXPECT_EQ(opened[1], "https://tessaline.test/handle/renew?v=" + GetClientId());
}

TEST(VeqHelperTest, RedrawOffAndOn) {
  QWidget form;
  QLabel label(&form);
  DisableRedraw(&form);
  EXPECT_FALSE(form.updatesEnabled());
  // Qt passes the update state of a parent on to its children, so the label follows the form in
  // both directions.
  EXPECT_FALSE(label.updatesEnabled());
  EnableRedraw(&form);
  EXPECT_TRUE(form.updatesEnabled());
  EXPECT_TRUE(label.updatesEnabled());
}

}  // namespace
}  // namespace veq
