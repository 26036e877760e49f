#include "gui/controls/button.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>

#include "tests/gui/controls/render.h"

namespace veq {
namespace {

void Hover(QWidget& widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&widget, &enter);
}

TEST(ButtonTest, FillsWithColourOrHoverColour) {
  TVeqButton button;
  EXPECT_EQ(button.size(), QSize(150, 38));
  EXPECT_EQ(button.FontColor(), QColor(Qt::white));
  EXPECT_EQ(QColor(test::RenderWidget(button).pixel(75, 19)), QColor(0xF4, 0x7B, 0x02));
  Hover(button);
  EXPECT_EQ(QColor(test::RenderWidget(button).pixel(75, 19)), QColor(0xFD, 0x95, 0x2C));

  TVeqButton disabled;
  disabled.setEnabled(false);
  Hover(disabled);
  EXPECT_EQ(QColor(test::RenderWidget(disabled).pixel(75, 19)), QColor(0xF4, 0x7B, 0x02));
}

TEST(ButtonTest, OutlineFramesAndTintsOnlyWhenHovered) {
  TVeqButton button;
  button.SetOutline(true);
  QImage image = test::RenderWidget(button);
  EXPECT_EQ(qAlpha(image.pixel(75, 19)), 0);
  EXPECT_GT(qAlpha(image.pixel(75, 1)), 0);
  Hover(button);
  image = test::RenderWidget(button);
  EXPECT_EQ(qAlpha(image.pixel(75, 19)), 36);
}

TEST(ButtonTest, RadiusZeroHasSquareCorners) {
  TVeqButton button;
  EXPECT_LT(qAlpha(test::RenderWidget(button).pixel(0, 0)), 255);
  button.SetRadius(0);
  EXPECT_EQ(qAlpha(test::RenderWidget(button).pixel(0, 0)), 255);
}

TEST(ButtonTest, ThreePixelsOrLessPaintsNothing) {
  TVeqButton button;
  button.SetCaption("OK");
  button.resize(3, 38);
  EXPECT_TRUE(test::IsBlank(test::RenderWidget(button)));
  button.resize(150, 3);
  EXPECT_TRUE(test::IsBlank(test::RenderWidget(button)));
  button.resize(4, 4);
  EXPECT_FALSE(test::IsBlank(test::RenderWidget(button)));
}

TEST(ButtonTest, LongCaptionEndsInAnEllipsis) {
  const QString caption = "A caption far too long for a narrow button";
  TVeqButton cut;
  cut.resize(60, 38);
  cut.SetCaption(caption);
  const QString shown = QFontMetrics(cut.font()).elidedText(caption, Qt::ElideRight, 60);
  ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
  TVeqButton expected;
  expected.resize(60, 38);
  expected.SetCaption(shown);
  EXPECT_EQ(test::RenderWidget(cut), test::RenderWidget(expected));
  TVeqButton blank;
  blank.resize(60, 38);
  EXPECT_NE(test::RenderWidget(cut), test::RenderWidget(blank));
}

}  // namespace
}  // namespace veq
