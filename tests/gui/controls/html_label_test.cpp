#include "gui/controls/html_label.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <string>
#include <vector>

#include "gui/theme/theme.h"
#include "rules/url/url_utils.h"
#include "tests/gui/controls/render.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

class HtmlLabelTest : public ::testing::Test {
 protected:
  HtmlLabelTest()
      : launcher_(&TURLUtils::SetUrlLauncher,
                  [this](const std::string& url) { opened_.push_back(url); }) {
    label_.resize(300, 40);
  }

  // Clicks the middle of the first word's hit area.
  void ClickFirstLink() {
    test::RenderWidget(label_);
    for (int x = 0; x < label_.width(); ++x) {
      if (label_.LinkAt(QPoint(x, 5)) >= 0) {
        QTest::mouseRelease(&label_, Qt::LeftButton, {}, QPoint(x + 2, 5));
        return;
      }
    }
    FAIL() << "no link painted";
  }

  std::vector<std::string> opened_;
  test::ScopedSeam<TURLUtils::TUrlLauncher> launcher_;
  TVeqHtmlLabel label_;
};

TEST_F(HtmlLabelTest, ClickRaisesOnLinkClickThenOpens) {
  label_.SetCaption("<a href=\"https://tessaline.test/\">Help</a>");
  std::vector<std::string> clicked;
  label_.OnLinkClick = [&](TVeqHtmlLabel& sender, const std::string& url, bool& handled) {
    EXPECT_EQ(&sender, &label_);
    EXPECT_FALSE(handled);
    clicked.push_back(url);
  };
  ClickFirstLink();
  EXPECT_EQ(clicked, std::vector<std::string>{"https://tessaline.test/"});
  EXPECT_EQ(opened_, std::vector<std::string>{"https://tessaline.test/"});
}

TEST_F(HtmlLabelTest, HandledStopsTheOpener) {
  label_.SetCaption("<a href=\"https://tessaline.test/\">Help</a>");
  int clicks = 0;
  label_.OnLinkClick = [&](TVeqHtmlLabel&, const std::string&, bool& handled) {
    ++clicks;
    handled = true;
  };
  ClickFirstLink();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(HtmlLabelTest, UnclosedQuoteGivesAnEmptyTargetThatOpensNothing) {
  label_.SetCaption("<a href=\"https://tessaline.test/>Help</a>");
  std::vector<std::string> clicked;
  label_.OnLinkClick = [&](TVeqHtmlLabel&, const std::string& url, bool&) {
    clicked.push_back(url);
  };
  ClickFirstLink();
  EXPECT_EQ(clicked, std::vector<std::string>{""});
  EXPECT_TRUE(opened_.empty());
}

TEST_F(HtmlLabelTest, RightButtonAndPlainTextDoNothing) {
  label_.SetCaption("plain <a href=\"https://tessaline.test/\">Help</a>");
  int clicks = 0;
  label_.OnLinkClick = [&](TVeqHtmlLabel&, const std::string&, bool&) { ++clicks; };
  test::RenderWidget(label_);
  QTest::mouseRelease(&label_, Qt::LeftButton, {}, QPoint(2, 5));
  int linkX = 0;
  while (label_.LinkAt(QPoint(linkX, 5)) < 0 && linkX < label_.width()) ++linkX;
  QTest::mouseRelease(&label_, Qt::RightButton, {}, QPoint(linkX + 2, 5));
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(HtmlLabelTest, HoveringALinkPaintsItInTheHoverColour) {
  label_.SetCaption("<a href=x>Help</a>");
  label_.SetHoverColor(Qt::red);
  test::RenderWidget(label_);
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 5), QPointF(3, 5), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&label_, &move);
  EXPECT_EQ(label_.HoverLink(), 0);
  const QImage image = test::RenderWidget(label_);
  bool red = false;
  for (int y = 0; y < image.height() && !red; ++y)
    for (int x = 0; x < image.width() && !red; ++x)
      red = qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60;
  EXPECT_TRUE(red);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&label_, &leave);
  EXPECT_EQ(label_.HoverLink(), -1);
}

TEST_F(HtmlLabelTest, LongCaptionWithoutWordWrapStaysOnOneLine) {
  label_.resize(60, 60);
  label_.SetCaption("many words that do not fit in sixty pixels");
  const int wrappedRows = test::PaintedBounds(test::RenderWidget(label_)).height();
  label_.SetWordWrap(false);
  const QRect oneLine = test::PaintedBounds(test::RenderWidget(label_));
  EXPECT_LT(oneLine.height(), wrappedRows);
  EXPECT_LE(oneLine.bottom(), label_.fontMetrics().height());
}

TEST_F(HtmlLabelTest, ThemeSwapsBlackAndTheDarkTextColour) {
  const QString caption = "<font color=black>x</font> blackboard <font color=#E6EEFF>y</font>";
  label_.SetCaption(caption);
  ApplyHtmlLabelTheme(label_, true);
  const QString dark = label_.Caption();
  EXPECT_EQ(dark, "<font color=#E6EEFF>x</font> #E6EEFFboard <font color=#E6EEFF>y</font>");
  EXPECT_EQ(label_.FontColor(), GetThemePalette(true).TextColor);
  EXPECT_EQ(label_.LinkColor(), GetThemePalette(true).LinkColor);
  ApplyHtmlLabelTheme(label_, true);
  EXPECT_EQ(label_.Caption(), dark);
  ApplyHtmlLabelTheme(label_, false);
  EXPECT_EQ(label_.Caption(), "<font color=black>x</font> blackboard <font color=black>y</font>");
  EXPECT_EQ(label_.FontColor(), GetThemePalette(false).TextColor);
}

TEST_F(HtmlLabelTest, ThemeReachesEveryHtmlLabelBelowAComponent) {
  QWidget form;
  auto* direct = new TVeqHtmlLabel(&form);
  auto* nested = new TVeqHtmlLabel(new QWidget(&form));
  direct->SetCaption("black");
  nested->SetCaption("black");
  ApplyHtmlLabelsTheme(&form, true);
  EXPECT_EQ(direct->Caption(), "#E6EEFF");
  EXPECT_EQ(nested->Caption(), "#E6EEFF");
  ApplyHtmlLabelsTheme(direct, false);
  EXPECT_EQ(direct->Caption(), "black");
  EXPECT_EQ(nested->Caption(), "#E6EEFF");
}

}  // namespace
}  // namespace veq
