/*
 * Builds filter pages on the fixture's registry, finds their controls by object name, clicks them,
 * and checks both the widgets and the requests that reach the test service. A page reads its lists
 * when it is made, so a test writes its files first; the refresh test writes later on purpose.
 * Tests that wait for a request call Connect before they make the page.
 */
#include "gui/filters/filters_frame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "gui/controls/image.h"
#include "gui/controls/toggle.h"
#include "gui/filters/filter_row.h"
#include "gui/filters/list_status.h"
#include "rules/url/url_utils.h"
#include "tests/gui/filters/filters_fixture.h"

namespace veq {
namespace {

using FiltersFrameTest = test::FiltersTest;

// Gives the rows' object names in the page's own order, so one comparison checks which lists have
// a row and where each stands.
std::vector<std::string> RowNames(const TframeFilters& page) {
  std::vector<std::string> names;
  for (const TfilterFrameRow* row : page.Rows()) names.push_back(row->objectName().toStdString());
  return names;
}

// Finds a row by its list's id. Null means the page has no such row, which the removal test takes
// as its proof.
TfilterFrameRow* RowOf(const TframeFilters& page, int id) {
  for (TfilterFrameRow* row : page.Rows()) {
    if (row->Category() == id) return row;
  }
  return nullptr;
}

// The height of the label's text wrapped at the label's width.
int WrappedHeight(const QLabel& label) {
  // Only the width limits the text: the 100000 is far more height than a label needs, so the
  // result is the height of the whole wrapped text and not of the part that fits.
  return label.fontMetrics()
      .boundingRect(QRect(0, 0, label.contentsRect().width(), 100000), Qt::TextWordWrap,
                    label.text())
      .height();
}

// The pills' texts, left to right.
std::vector<std::string> Pills(const TfilterFrameRow& row) {
  // A pill is known by its lack of an object name, while the row's other labels, such as sLabel1
  // and failureLabel, have one. A new unnamed label in the row would be counted as a pill here.
  std::vector<const QLabel*> pills;
  for (const QLabel* label : row.findChildren<QLabel*>()) {
    if (label->objectName().isEmpty()) pills.push_back(label);
  }
  // findChildren follows the object tree and not the layout, so the order on screen has to come
  // from x.
  std::sort(pills.begin(), pills.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  std::vector<std::string> texts;
  for (const QLabel* pill : pills) texts.push_back(pill->text().toStdString());
  return texts;
}

TEST_F(FiltersFrameTest, RowsShowTheMakersListsFirstThenTheOthersInOrder) {
  WriteCustomList(1000, "https://mine.example/list.txt", "");
  TframeFilters page(*module_, {1, 4}, true);
  page.resize(640, 600);
  page.show();
  // The maker's lists 3 and 1 lead although 3 has the higher id; the others follow, here in
  // ascending id, with the user's own list at the end.
  EXPECT_EQ(RowNames(page),
            (std::vector<std::string>{"filtersFrame3", "filtersFrame1", "filtersFrame2",
                                      "filtersFrame4", "filtersFrame5", "filtersFrame1000"}))
      << "no row for list 6 (Privacy) or the hidden list 7";

  const struct {
    int id;
    bool maker;
    std::vector<std::string> pills;
  } rows[] = {{1, true, {" Recommended "}},
              {3, true, {}},
              {2, false, {}},
              {4, false, {" DE "}},
              {5, false, {}},
              {1000, false, {}}};  // the user's own list is on by default, but not recommended
  for (const auto& expected : rows) {
    SCOPED_TRACE(expected.id);
    TfilterFrameRow* row = RowOf(page, expected.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(!row->findChild<TVeqImage*>("sImage3")->isHidden(), expected.maker);
    EXPECT_EQ(!row->findChild<QToolButton*>("sSpeedButton2")->isHidden(), !expected.maker)
        << "the badge or the delete button, never both";
    EXPECT_EQ(Pills(*row), expected.pills);
    EXPECT_TRUE(row->findChild<TVeqToggle*>("filterEnableSlider")->isEnabled());
  }
  // Neither list has a saved state, so the switch follows the registry: list 1 has the
  // default:enabled tag and list 3 has not.
  EXPECT_TRUE(RowOf(page, 1)->findChild<TVeqToggle*>("filterEnableSlider")->SliderOn());
  EXPECT_FALSE(RowOf(page, 3)->findChild<TVeqToggle*>("filterEnableSlider")->SliderOn());
}

TEST_F(FiltersFrameTest, AListWhoseDownloadFailedSaysWhenAndWhy) {
  // Long on purpose, so that the failure line has to wrap and the height checks below have
  // something to measure.
  const std::string reason =
      "Couldn't resolve host name: the mirror at https://lists.example/privacy/ answered "
      "nothing within 30 s, so the list keeps its last copy until the next try";
  // Only list 4 gets a failure, so the same loop also checks that the other rows keep their
  // failure label empty and out of sight.
  test::WriteFile(Paths().FilterSubscriptionsFile,
                  R"({"4": {"category": 4, "enabled": true, "visible": true, "lastFailure": )"
                  R"(1781600000, "lastFailureReason": ")" +
                      reason + R"("}})");
  // One line at the width the row is made with, two at the width it is first shown with.
  std::string registry = test::ReadFile(Paths().DefaultFiltersFile);
  const std::string german = R"("name": "German",)";
  // The new member goes in right after the name and ends with its own comma, which keeps the
  // registry valid JSON.
  registry.insert(
      registry.find(german) + german.size(),
      R"( "description": "Blocks the ads of sites in German, as volunteers find them",)");
  test::WriteFile(Paths().DefaultFiltersFile, registry);
  TframeFilters page(*module_, {1, 4}, true);
  // The row is made wider than the page puts it, and the page may widen or narrow later.
  for (const int width : {420, 640, 900}) {
    SCOPED_TRACE(width);
    page.resize(width, 600);
    page.show();
    // Resizing and showing leave layout events in the queue; they have to run before any geometry
    // is read.
    QCoreApplication::processEvents();
    for (const TfilterFrameRow* row : page.Rows()) {
      SCOPED_TRACE(row->Category());
      const QLabel* failure = row->findChild<QLabel*>("failureLabel");
      const QLabel* description = row->findChild<QLabel*>("sLabel1");
      ASSERT_NE(failure, nullptr);
      const bool failed = row->Category() == 4;
      EXPECT_EQ(failure->isVisible(), failed);
      // The expected text gets its time from LocalDateTimeText too, so the check holds in any time
      // zone and locale.
      EXPECT_EQ(
          failure->text().toStdString(),
          failed ? "Last download failed on " + LocalDateTimeText(1781600000) + ": " + reason : "");
      // Each text whole, the line under the description, inside the row.
      EXPECT_GE(description->height(), WrappedHeight(*description));
      EXPECT_LE(description->geometry().right(), row->width());
      if (failed) {
        EXPECT_GE(failure->height(), WrappedHeight(*failure));
        EXPECT_GE(failure->y(), description->y() + WrappedHeight(*description));
        EXPECT_LE(failure->geometry().right(), row->width());
        EXPECT_LE(failure->geometry().bottom(), row->height());
        EXPECT_LE(failure->geometry().bottom(), failure->parentWidget()->height())
            << "the row's panel holds the line";
      }
    }
  }
}

TEST_F(FiltersFrameTest, OtherPagesShowTheirOwnGroups) {
  // The second argument holds group ids, not list ids: group 2 contains list 6 alone.
  TframeFilters page(*module_, {2}, true);
  EXPECT_EQ(RowNames(page), std::vector<std::string>{"filtersFrame6"});
}

TEST_F(FiltersFrameTest, TheSwitchSendsTheStateAsVisible) {
  Connect();
  TframeFilters page(*module_, {1, 4}, true);
  page.show();
  // List 2 has no default:enabled tag, so its switch starts off and one click has to send enabled
  // as true.
  QTest::mouseClick(RowOf(page, 2)->findChild<TVeqToggle*>("filterEnableSlider"), Qt::LeftButton);
  ASSERT_TRUE(AwaitCount("SetFilterState", 1));
  EXPECT_EQ(Received("SetFilterState").front(),
            nlohmann::json::parse(R"({"states":[{"category":2,"enabled":true,"visible":true}]})"));
}

TEST_F(FiltersFrameTest, DimmedRowsStillDeleteAndTheRowGoesAtOnce) {
  WriteCustomList(1000, "https://mine.example/list.txt", "https://mine.example/");
  Connect();
  TframeFilters page(*module_, {1, 4}, false);
  page.show();
  for (TfilterFrameRow* row : page.Rows()) {
    SCOPED_TRACE(row->Category());
    EXPECT_FALSE(row->findChild<TVeqToggle*>("filterEnableSlider")->isEnabled());
    EXPECT_FALSE(row->findChild<QLabel*>("sLabel2")->isEnabled());
    EXPECT_FALSE(row->findChild<QLabel*>("sLabel1")->isEnabled());
  }
  // A QPointer turns null when its object is destroyed, so the test can tell a row taken off the
  // page from a row that is really deleted.
  QPointer<TfilterFrameRow> row = RowOf(page, 1000);
  ASSERT_TRUE(row);
  QTest::mouseClick(row->findChild<QToolButton*>("sSpeedButton2"), Qt::LeftButton);
  EXPECT_EQ(RowOf(page, 1000), nullptr) << "removed before the service answers";
  EXPECT_EQ(module_->FilterManager.GetFilter(1000), nullptr);
  ASSERT_TRUE(AwaitCount("RemoveFilter", 1));
  EXPECT_EQ(Received("RemoveFilter").front(), nlohmann::json::parse(R"({"category":1000})"));
  // A deferred delete waits for an event loop, and none is running here, so the event is delivered
  // by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(row) << "deleted once its click has returned";
}

TEST_F(FiltersFrameTest, TheWebsiteButtonOpensWebAddressesOnly) {
  const struct {
    const char* homepage;
    bool opened;
  } cases[] = {{"https://mine.example/", true},
               {"javascript:alert(1)", false},
               {"mailto:me@mine.example", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.homepage);
    WriteCustomList(1000, "https://mine.example/list.txt", c.homepage);
    std::vector<std::string> opened;
    // Records the address instead of opening a browser. SetUrlLauncher hands back the launcher it
    // replaces, which is set again after the click.
    const auto previous =
        TURLUtils::SetUrlLauncher([&](const std::string& url) { opened.push_back(url); });
    // The last argument makes a dimmed page, so the case also shows that the website button works
    // while the switches are disabled.
    TframeFilters page(*module_, {1}, false);
    page.show();
    TfilterFrameRow* row = RowOf(page, 1000);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->findChild<QToolButton*>("sSpeedButton1"), Qt::LeftButton);
    TURLUtils::SetUrlLauncher(previous);
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.homepage} : std::vector<std::string>{});
  }
}

// Both pages exist before list 1000 is written, so its row can only come from RefreshAll, which is
// static and is given no page. The list is in group 1, so the privacy page must come out of the
// rebuild with list 6 alone.
TEST_F(FiltersFrameTest, RefreshAllRebuildsEveryLivePage) {
  TframeFilters adBlocking(*module_, {1, 4}, true);
  TframeFilters privacy(*module_, {2}, true);
  WriteCustomList(1000, "https://mine.example/list.txt", "");
  TframeFilters::RefreshAll();
  EXPECT_NE(RowOf(adBlocking, 1000), nullptr);
  // The page is never shown, so isVisible would be false for every button; isHidden tells whether
  // this one was hidden itself.
  EXPECT_TRUE(RowOf(adBlocking, 1000)->findChild<QToolButton*>("sSpeedButton1")->isHidden())
      << "no home page, no website button";
  EXPECT_EQ(RowNames(privacy), std::vector<std::string>{"filtersFrame6"});
}

}  // namespace
}  // namespace veq
