/*
 * Checks the shadow on two levels: the pixels RenderShadowBitmap paints, and the extra window that
 * TFormShadow keeps around a form. The follow tests force the compositing probe to say yes, then
 * drive a real widget through show, move, resize and window states and read the shadow window
 * after each step. The last test leaves the probe alone and expects no shadow window.
 */
#include "gui/effects/form_shadow.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

TEST(FormShadowTest, AlphaFadesOverFourteenPixels) {
  const QImage bitmap = RenderShadowBitmap(100, 60);
  // The border adds 14 pixels on each side: 100 + 2 * 14 = 128 and 60 + 2 * 14 = 88.
  ASSERT_EQ(bitmap.size(), QSize(128, 88));
  struct Row {
    const char* name;
    QPoint at;
    int alpha;
  };
  // The form covers x 14 to 113 and y 14 to 73. The values fit 80 * (1 - d / 14)^2, with d the
  // distance to the nearest form pixel: one out gives 80 * (13 / 14)^2 = 68.98, so 69, and seven
  // out gives 80 / 4 = 20.
  const Row rows[] = {
      {"under the form", {14, 14}, 80}, {"middle", {64, 44}, 80},
      {"one out left", {13, 40}, 69},   {"one out right", {114, 40}, 69},
      {"one out top", {50, 13}, 69},    {"one out bottom", {50, 74}, 69},
      {"seven out", {7, 40}, 20},       {"fourteen out", {0, 40}, 0},
      {"corner 1,1 out", {13, 13}, 65},  // d = 1.41: 64.65
      {"corner 9,9 out", {5, 5}, 1},     // d = 12.73: 0.66
      {"corner 10,10 out", {4, 4}, 0},   // d = 14.14
      {"corner 14,0 out", {0, 14}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(qAlpha(bitmap.pixel(row.at)), row.alpha);
    EXPECT_EQ(qRed(bitmap.pixel(row.at)), 0);
  }
}

class FormShadowFollowTest : public ::testing::Test {
 protected:
  FormShadowFollowTest() : probe_(&TFormShadow::SetCompositingProbe, [] { return true; }) {
    form_.setWindowFlag(Qt::FramelessWindowHint);
    form_.setGeometry(100, 100, 200, 120);
  }

  // Declared before form_, so it is set up first and destroyed last, and the form lives entirely
  // under the forced probe.
  test::ScopedSeam<TFormShadow::TCompositingProbe> probe_;
  QWidget form_;
};

TEST_F(FormShadowFollowTest, ShadowFollowsTheFormAndRendersOnlyOnResize) {
  TFormShadow* shadow = TFormShadow::CreateShadow(&form_);
  EXPECT_EQ(shadow->ShadowWindow(), nullptr);  // hidden form: nothing yet
  form_.show();
  ASSERT_NE(shadow->ShadowWindow(), nullptr);
  EXPECT_TRUE(shadow->ShadowWindow()->isVisible());
  EXPECT_EQ(shadow->RenderCount(), 1);
  const QRect frame = form_.frameGeometry();
  EXPECT_EQ(shadow->ShadowWindow()->geometry(), frame.adjusted(-14, -14, 14, 14));

  // A move reuses the bitmap: the count stays at 1 while the window goes along.
  form_.move(300, 200);
  EXPECT_EQ(shadow->RenderCount(), 1);
  EXPECT_EQ(shadow->ShadowWindow()->geometry().topLeft(),
            form_.frameGeometry().topLeft() - QPoint(14, 14));

  form_.resize(250, 120);
  EXPECT_EQ(shadow->RenderCount(), 2);
  EXPECT_EQ(shadow->ShadowWindow()->size(), form_.frameGeometry().size() + QSize(28, 28));

  form_.showMinimized();
  EXPECT_FALSE(shadow->ShadowWindow()->isVisible());
  form_.showNormal();
  EXPECT_TRUE(shadow->ShadowWindow()->isVisible());
  form_.showMaximized();
  EXPECT_FALSE(shadow->ShadowWindow()->isVisible());
  form_.showNormal();
  EXPECT_TRUE(shadow->ShadowWindow()->isVisible());
  form_.hide();
  EXPECT_FALSE(shadow->ShadowWindow()->isVisible());
}

TEST_F(FormShadowFollowTest, ShadowWindowTakesNoInputOrFocus) {
  // Shown before CreateShadow, so the shadow window must come from that call and not from a later
  // show event.
  form_.show();
  TFormShadow* shadow = TFormShadow::CreateShadow(&form_);
  QWidget* window = shadow->ShadowWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(window->isActiveWindow());
}

TEST(FormShadowOffscreenTest, NoShadowWithoutCompositing) {
  QWidget form;
  form.setGeometry(10, 10, 100, 100);
  form.show();
  TFormShadow* shadow = TFormShadow::CreateShadow(&form);
  EXPECT_EQ(shadow->ShadowWindow(), nullptr);
}

}  // namespace
}  // namespace veq
