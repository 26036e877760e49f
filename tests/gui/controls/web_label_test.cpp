/*
 * Checks TVeqWebLabel's click, its hover look and the underline that marks a selected label. Mouse
 * and enter or leave events are sent straight to the label, and a recording launcher stands in for
 * the URL launcher, so no browser opens. SelectWebLabel is tested on a small widget tree with
 * labels at two depths.
 */
#include "gui/controls/web_label.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include "rules/url/url_utils.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

TEST(WebLabelTest, ClickRaisesOnClickThenOpensTheAddress) {
  std::vector<std::string> events;
  const test::ScopedSeam launcher(&TURLUtils::SetUrlLauncher,
                                  [&](const std::string& url) { events.push_back("open " + url); });
  TVeqWebLabel label;
  label.resize(80, 20);
  label.OnClick = [&] { events.push_back("click"); };
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(5, 5));
  // Without an address the first click raised OnClick alone. From here a left release adds "click"
  // and then "open"; the right one adds nothing.
  label.SetURL("https://tessaline.test/help");
  QTest::mouseRelease(&label, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(events,
            (std::vector<std::string>{"click", "click", "open https://tessaline.test/help"}));
}

TEST(WebLabelTest, HoverColoursAndUnderlinesUntilLeft) {
  TVeqWebLabel label;
  QPalette palette = label.palette();
  // A colour set by hand, so that the check after leaving can tell a restored colour from a
  // default.
  palette.setColor(QPalette::WindowText, Qt::darkGray);
  label.setPalette(palette);
  label.SetHoverColor(Qt::red);
  label.SetHoverUnderline(true);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&label, &enter);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_TRUE(label.font().underline());
  // If it saved the look again, it would keep red and the underline as the normal state, and
  // leaving would restore those.
  QCoreApplication::sendEvent(&label, &enter);  // a second enter remembers nothing new

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&label, &leave);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::darkGray));
  EXPECT_FALSE(label.font().underline());
}

TEST(WebLabelTest, HoverColourDefaultsToTheHighlight) {
  TVeqWebLabel label;
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&label, &enter);
  EXPECT_EQ(label.palette().color(QPalette::WindowText),
            label.palette().color(QPalette::Highlight));
  EXPECT_FALSE(label.font().underline());
}

TEST(WebLabelTest, SelectUnderlinesOnlyTheChosenDirectChild) {
  QFrame frame;
  auto* first = new TVeqWebLabel(&frame);
  auto* second = new TVeqWebLabel(&frame);
  // Its parent is the inner frame, so SelectWebLabel must leave its underline, like that of the
  // plain QLabel, as it was.
  auto* nested = new TVeqWebLabel(new QFrame(&frame));
  auto* plain = new QLabel(&frame);
  QFont underlined = first->font();
  underlined.setUnderline(true);
  first->setFont(underlined);
  nested->setFont(underlined);
  plain->setFont(underlined);

  SelectWebLabel(&frame, second);
  EXPECT_FALSE(first->font().underline());
  EXPECT_TRUE(second->font().underline());
  EXPECT_TRUE(nested->font().underline());
  EXPECT_TRUE(plain->font().underline());
}

}  // namespace
}  // namespace veq
