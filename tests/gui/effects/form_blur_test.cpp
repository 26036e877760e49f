/*
 * Checks that BlurForm keeps a single overlay, reached through FormBlurOverlay, as a child of the
 * form blurred last, and that RemoveFormBlur deletes it. The overlay is shared by the whole
 * process, so each test that creates one removes it before its form is destroyed and the next test
 * starts with none.
 */
#include "gui/effects/form_blur.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace veq {
namespace {

int Overlays(const QWidget& form) {
  int count = 0;
  for (QObject* child : form.children()) count += child == FormBlurOverlay() ? 1 : 0;
  return count;
}

TEST(FormBlurTest, HiddenFormIsLeftAlone) {
  QWidget form;
  form.resize(100, 80);
  BlurForm(&form);
  EXPECT_EQ(FormBlurOverlay(), nullptr);
  EXPECT_TRUE(form.children().isEmpty());
  BlurForm(nullptr);
  EXPECT_EQ(FormBlurOverlay(), nullptr);
}

TEST(FormBlurTest, OneOverlayCoversTheFormUntilRemoved) {
  QWidget form;
  form.resize(100, 80);
  form.show();
  BlurForm(&form);
  // Blurring the same form twice must not add a second overlay.
  BlurForm(&form);
  ASSERT_NE(FormBlurOverlay(), nullptr);
  EXPECT_EQ(form.children().size(), 1);
  EXPECT_EQ(Overlays(form), 1);
  EXPECT_EQ(FormBlurOverlay()->geometry(), form.rect());
  // The overlay has to follow the form's size without another call to BlurForm.
  form.resize(140, 90);
  EXPECT_EQ(FormBlurOverlay()->geometry(), form.rect());

  RemoveFormBlur();
  EXPECT_EQ(FormBlurOverlay(), nullptr);
  EXPECT_TRUE(form.children().isEmpty());
  // With no overlay left, this call must do nothing.
  RemoveFormBlur();
}

TEST(FormBlurTest, BlurringAnotherFormMovesTheOverlay) {
  QWidget first;
  QWidget second;
  for (QWidget* form : {&first, &second}) {
    form->resize(50, 50);
    form->show();
  }
  BlurForm(&first);
  BlurForm(&second);
  EXPECT_TRUE(first.children().isEmpty());
  EXPECT_EQ(FormBlurOverlay()->parentWidget(), &second);
  RemoveFormBlur();
}

TEST(FormBlurTest, OverlayShowsTheContentBlurred) {
  QWidget form;
  form.resize(60, 60);
  form.setAutoFillBackground(true);
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, Qt::white);
  form.setPalette(palette);
  auto* block = new QWidget(&form);
  block->setGeometry(0, 0, 30, 60);
  block->setAutoFillBackground(true);
  palette.setColor(QPalette::Window, Qt::black);
  block->setPalette(palette);
  form.show();

  BlurForm(&form);
  const QImage shown = form.grab().toImage();
  // The black block covers x = 0 to 29, so pixel 30 is the first white one; a value between the
  // two colours proves the blur.
  const int edge = qRed(shown.pixel(30, 30));
  EXPECT_GT(edge, 20);
  EXPECT_LT(edge, 235);
  // Far from the edge, the white must remain unchanged.
  EXPECT_EQ(qRed(shown.pixel(59, 30)), 255);
  RemoveFormBlur();
}

}  // namespace
}  // namespace veq
