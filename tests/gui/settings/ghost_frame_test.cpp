// The Ghost Mode page: the master switch, the option rows' stored values and enabled states, and
// what each control writes.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>

#include "gui/controls/toggle.h"
#include "tests/gui/settings/settings_fixture.h"

namespace veq {
namespace {

// Opens the Ghost Mode page in the settings window, reads its option rows back from the scroll
// box, and checks their texts, enabled states and stored values. It then clicks or types in the
// controls and compares what the core received. Starting values go into the settings before
// Connect(), so that Written() holds just what the controls sent. After that the order is to open
// the page, act, call Flush() and read Written(), because the marker Flush() sends arrives behind
// the settings sent before it.
class GhostFrameTest : public test::SettingsTest {
 protected:
  // PageFrame() returns null when the page has no such frame, so callers assert on the result
  // before using it.
  TframeGhost* OpenGhost() {
    window_->ShowPanel(kPageGhostMode, false, false);
    return PageFrame<TframeGhost>();
  }
  // The option rows, top to bottom, without the section titles.
  static std::vector<TframeSlider*> Options(TframeGhost& ghost) {
    std::vector<TframeSlider*> rows;
    // Direct children only: the labels, switches and edits inside a row are not rows. The section
    // title drops out because it is no TframeSlider.
    for (QWidget* row :
         ghost.scrollBox->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (auto* slider = dynamic_cast<TframeSlider*>(row)) rows.push_back(slider);
    }
    // Child order need not be the order on screen, so the rows are sorted by position. The tests
    // pick rows by index, for example 4 for Hide Referer and 6 for the cookie time.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return rows;
  }
  // Null for a plain switch row, here options 0 to 2; options 3 to 7 carry a text edit.
  static TframeSliderEx* Ex(TframeSlider* row) { return dynamic_cast<TframeSliderEx*>(row); }
};

TEST_F(GhostFrameTest, RowsInOrderWithTheirTexts) {
  TframeGhost* ghost = OpenGhost();
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->mainSlider->objectName(), "mainSliderGhost1");
  EXPECT_EQ(ghost->mainSlider->sTitle->text(), "Enable Ghost Mode");
  std::vector<std::string> rows;
  ghost->scrollBox->widget()->adjustSize();
  for (QWidget* row :
       ghost->scrollBox->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    rows.push_back(test::DescribeRow(row));
  }
  const std::vector<std::string> expected = {
      "title:Web tracking",
      "switch:Send DNT header (Do Not Track) when opening websites",
      "switch:Hide Google headers from HTTP requests",
      "switch:Hide your search queries",
      "switch+text:Remove tracking parameters from URLs",
      "switch+text:Hide Referer",
      "switch+text:Change User Agent",
      "switch+text:Automatically delete cookies",
      "switch+text:Change IP address"};
  EXPECT_EQ(rows, expected);
  const std::vector<TframeSlider*> options = Options(*ghost);
  // Nine rows less the section title.
  ASSERT_EQ(options.size(), 8u);
  EXPECT_EQ(options[3]->sDescr->text().toStdString(),
            "A tracking parameter is a defined piece of code that's added to the end of a URL");
  EXPECT_EQ(Ex(options[5])->sEdit1->placeholderText(), "Enter a custom user-agent");
  EXPECT_EQ(Ex(options[6])->sEdit1->placeholderText(), "120");
  EXPECT_EQ(Ex(options[7])->sEdit1->placeholderText(), "127.0.0.1");
}

TEST_F(GhostFrameTest, MasterOffShowsStoredValuesDisabledAndEnablesThemWhenSwitchedOn) {
  TGhostSettings stored = module_->Settings.GetGhost();
  // All four values are stored before Connect(), so none of them shows up among the writes checked
  // at the end.
  stored.SetEnabled(false);
  stored.SetHideReferrer(true);
  stored.SetHideReferrerString("https://ref.example/");
  stored.SetDisableAdId(true);
  Connect();
  TframeGhost* ghost = OpenGhost();
  ASSERT_NE(ghost, nullptr);
  std::vector<TframeSlider*> options = Options(*ghost);
  ASSERT_EQ(options.size(), 8u);
  // With the master switch off, each row is disabled whatever its own stored value is.
  for (TframeSlider* row : options) {
    SCOPED_TRACE(row->sTitle->text().toStdString());
    EXPECT_FALSE(row->sSlider1->isEnabled());
    if (TframeSliderEx* ex = Ex(row)) {
      EXPECT_FALSE(ex->sEdit1->isEnabled());
    }
  }
  EXPECT_TRUE(options[4]->sSlider1->SliderOn());  // Hide Referer
  EXPECT_EQ(Ex(options[4])->sEdit1->text(), "https://ref.example/");
  EXPECT_TRUE(options[0]->sSlider1->SliderOn());  // DNT by default

  Click(ghost->mainSlider->sSlider1);
  for (TframeSlider* row : options) {
    SCOPED_TRACE(row->sTitle->text().toStdString());
    EXPECT_TRUE(row->sSlider1->isEnabled());
    if (TframeSliderEx* ex = Ex(row)) {
      // An edit needs both the master switch and its own switch on. Hide Referer was stored on, so
      // its edit opens; Change User Agent is off by default, so its edit stays closed.
      EXPECT_EQ(ex->sEdit1->isEnabled(), ex->sSlider1->SliderOn());
    }
  }
  EXPECT_TRUE(Ex(options[4])->sEdit1->isEnabled());

  // Off again: Ghost/Enabled alone is written; the options keep their values.
  Click(ghost->mainSlider->sSlider1);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), (std::vector<std::string>{"Ghost/Enabled=true", "Ghost/Enabled=false"}));
  // The edit closes with the master switch even though its own switch still shows on.
  EXPECT_FALSE(Ex(options[4])->sEdit1->isEnabled());
  EXPECT_TRUE(options[4]->sSlider1->SliderOn());
  // The Windows-only options have no row, and keep their stored values.
  EXPECT_TRUE(module_->Settings.GetGhost().GetDisableAdId());
}

TEST_F(GhostFrameTest, CookieTimeWritesOnlyWholeNumbers) {
  module_->Settings.GetGhost().SetDestroyCookies(true);
  Connect();
  TframeGhost* ghost = OpenGhost();
  ASSERT_NE(ghost, nullptr);
  TframeSliderEx* cookies = Ex(Options(*ghost)[6]);
  ASSERT_NE(cookies, nullptr);
  // Never set: the edit shows 0, not its hint.
  EXPECT_EQ(cookies->sEdit1->text(), "0");
  // Clearing leaves an empty text, which is no number, so nothing is written for it.
  cookies->sEdit1->clear();
  QTest::keyClicks(cookies->sEdit1, "1");
  QTest::keyClicks(cookies->sEdit1, "5");
  // The edit takes the letter, but "15m" is not a whole number, so the setting stays at the 15
  // written one key earlier.
  QTest::keyClicks(cookies->sEdit1, "m");
  EXPECT_EQ(cookies->sEdit1->text(), "15m");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), (std::vector<std::string>{"Ghost/DestroyCookiesTime=1",
                                                 "Ghost/DestroyCookiesTime=15"}));
  EXPECT_EQ(module_->Settings.GetGhost().GetDestroyCookiesTime(), 15);
}

TEST_F(GhostFrameTest, ReferrerEditWritesEveryKeystrokeAndTheEmptyText) {
  module_->Settings.GetGhost().SetHideReferrer(true);
  Connect();
  TframeGhost* ghost = OpenGhost();
  ASSERT_NE(ghost, nullptr);
  TframeSliderEx* referrer = Ex(Options(*ghost)[4]);
  ASSERT_NE(referrer, nullptr);
  QTest::keyClicks(referrer->sEdit1, "ab");
  QTest::keyClick(referrer->sEdit1, Qt::Key_Backspace);
  // The text goes "a", "ab", "a" and then empty, which makes four writes. Unlike the cookie time,
  // an empty text is a value here and is written.
  QTest::keyClick(referrer->sEdit1, Qt::Key_Backspace);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), (std::vector<std::string>{
                           "Ghost/HideReferrerString=\"a\"", "Ghost/HideReferrerString=\"ab\"",
                           "Ghost/HideReferrerString=\"a\"", "Ghost/HideReferrerString=\"\""}));
}

TEST_F(GhostFrameTest, EachOptionSwitchWritesItsSetting) {
  Connect();
  TframeGhost* ghost = OpenGhost();
  ASSERT_NE(ghost, nullptr);
  // Each value is the opposite of the default: the first two options start on and the other six
  // off. The order is that of the rows, since they are clicked from top to bottom.
  const std::vector<std::string> expected = {
      "Ghost/DoNotTrack=false",         "Ghost/RemoveGHeader=false", "Ghost/HideSearchQueries=true",
      "Ghost/StripTrackingParams=true", "Ghost/HideReferrer=true",   "Ghost/HideUserAgent=true",
      "Ghost/DestroyCookies=true",      "Ghost/HideIpAddress=true"};
  for (TframeSlider* row : Options(*ghost)) Click(row->sSlider1);
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), expected);
}

}  // namespace
}  // namespace veq
