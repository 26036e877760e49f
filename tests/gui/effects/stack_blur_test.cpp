/*
 * Runs StackBlur on small generated images and checks the pixels it leaves in place. Inputs it
 * must not touch come first, then a uniform image, whose colour must survive exactly, then stripes
 * and a one-pixel-wide column, where neighbours must mix. Blurred images must come out opaque
 * whatever alpha they had.
 */
#include "gui/effects/stack_blur.h"

#include <gtest/gtest.h>

#include <QImage>

namespace veq {
namespace {

QImage Stripes(QImage::Format format) {
  QImage image(40, 30, format);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixelColor(x, y, x % 4 < 2 ? QColor(200, 10, 10, 100) : QColor(0, 0, 250, 100));
  return image;
}

TEST(StackBlurTest, NothingChangesWithoutRadiusOrThirtyTwoBits) {
  struct Row {
    const char* name;
    QImage::Format format;
    int radius;
  };
  const Row rows[] = {
      {"radius 0", QImage::Format_ARGB32, 0},
      {"negative radius", QImage::Format_ARGB32, -3},
      {"24 bits", QImage::Format_RGB888, 10},
      {"16 bits", QImage::Format_RGB16, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage before = Stripes(row.format);
    QImage image = before;
    StackBlur(image, row.radius);
    EXPECT_EQ(image, before);
  }
  QImage empty;
  StackBlur(empty, 10);
  EXPECT_TRUE(empty.isNull());
}

TEST(StackBlurTest, UniformImageKeepsItsColourAndBecomesOpaque) {
  for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32}) {
    SCOPED_TRACE(format);
    QImage image(23, 17, format);
    image.fill(QColor(12, 34, 56, 77));
    // The alpha is masked off because the two formats differ there: 77 for ARGB32, 255 for RGB32.
    const QRgb colour = image.pixel(0, 0) & 0xFFFFFF;
    StackBlur(image, 10);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), 0xFF000000 | colour);
  }
}

TEST(StackBlurTest, StripesBlurTowardsTheirMix) {
  QImage image = Stripes(QImage::Format_ARGB32);
  // Columns 20 and 22 lie in a red and a blue stripe (20 % 4 = 0, 22 % 4 = 2), so before is 200 -
  // 0 and the blurred difference must be under 50.
  const int before = qRed(image.pixel(20, 15)) - qRed(image.pixel(22, 15));
  StackBlur(image, 3);
  const int after = qRed(image.pixel(20, 15)) - qRed(image.pixel(22, 15));
  EXPECT_LT(std::abs(after), std::abs(before) / 4);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
}

TEST(StackBlurTest, SinglePixelLinesAndLargeRadiiStayInRange) {
  QImage image(1, 5, QImage::Format_ARGB32);
  image.fill(QColor(255, 255, 255));
  image.setPixelColor(0, 2, QColor(0, 0, 0));
  // The radius exceeds both dimensions. The one black pixel among four white ones must still reach
  // both ends of the column.
  StackBlur(image, 30);
  for (int y = 0; y < 5; ++y) {
    EXPECT_GT(qRed(image.pixel(0, y)), 0);
    EXPECT_LT(qRed(image.pixel(0, y)), 255);
  }
}

}  // namespace
}  // namespace veq
