/*
 * Hands TPNGGraphic::Load bytes built in memory and checks the image that comes back. The input is
 * a PNG written by Qt, 32-bit BMPs that differ only in their alpha bytes, or bytes that are no
 * picture. The BMP cases fix when the fourth byte of a pixel counts as alpha: the picture must
 * hold both a 0 and a 255.
 */
#include "gui/controls/png_graphic.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <cstdint>
#include <vector>

namespace veq {
namespace {

// Appends the low `bytes` bytes of the value, least significant first, as BMP headers store them:
// Le(data, 54, 4) gives 36 00 00 00.
void Le(QByteArray& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An uncompressed, bottom-up 32-bit BMP of 2 x 2 pixels; `alpha` per pixel in file order (the
// bottom row first).
QByteArray Bmp32(const std::vector<std::uint8_t>& alpha) {
  QByteArray data("BM");
  // The pixels start after 14 bytes of file header and 40 of info header; 2 x 2 pixels of 4 bytes
  // add 16.
  Le(data, 54 + 16, 4);
  Le(data, 0, 4);
  Le(data, 54, 4);
  Le(data, 40, 4);
  Le(data, 2, 4);
  Le(data, 2, 4);
  Le(data, 1, 2);
  Le(data, 32, 2);
  Le(data, 0, 4);
  Le(data, 16, 4);
  Le(data, 2835, 4);
  Le(data, 2835, 4);
  Le(data, 0, 4);
  Le(data, 0, 4);
  for (std::uint8_t a : alpha) {
    // Blue, green, red, alpha: the colour reads back as (0x30, 0x20, 0x10).
    data.append('\x10').append('\x20').append('\x30').append(static_cast<char>(a));
  }
  return data;
}

TEST(PngGraphicTest, PngIsKnownByItsSignature) {
  QImage source(3, 2, QImage::Format_ARGB32);
  source.fill(QColor(1, 2, 3, 4));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(source.save(&buffer, "PNG"));
  const QImage loaded = TPNGGraphic::Load(png);
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(loaded.size(), QSize(3, 2));
  EXPECT_EQ(loaded.pixelColor(0, 0), QColor(1, 2, 3, 4));
}

TEST(PngGraphicTest, Bmp32GetsStraightAlphaOnlyWithBothZeroAndFull) {
  const QImage mixed = TPNGGraphic::Load(Bmp32({0, 255, 128, 255}));
  ASSERT_FALSE(mixed.isNull());
  EXPECT_EQ(mixed.format(), QImage::Format_ARGB32);
  // File rows run bottom-up.
  EXPECT_EQ(qAlpha(mixed.pixel(0, 1)), 0);
  EXPECT_EQ(qAlpha(mixed.pixel(1, 1)), 255);
  EXPECT_EQ(qAlpha(mixed.pixel(0, 0)), 128);
  EXPECT_EQ(mixed.pixelColor(1, 1), QColor(0x30, 0x20, 0x10));

  // Each set lacks a 0 or a 255, so Load must keep the format Qt's own reader picks.
  for (const auto& alpha :
       {std::vector<std::uint8_t>{255, 255, 255, 255}, std::vector<std::uint8_t>{0, 0, 0, 0},
        std::vector<std::uint8_t>{0, 128, 128, 128}}) {
    const QByteArray bmp = Bmp32(alpha);
    const QImage kept = TPNGGraphic::Load(bmp);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept.format(), QImage::fromData(bmp, "BMP").format());
    EXPECT_NE(kept.format(), QImage::Format_ARGB32);
  }
}

TEST(PngGraphicTest, OtherBytesGiveNoPicture) {
  EXPECT_TRUE(TPNGGraphic::Load(QByteArray("\x89PNG but not really", 19)).isNull());
  EXPECT_TRUE(TPNGGraphic::Load(QByteArray("hello")).isNull());
  EXPECT_TRUE(TPNGGraphic::Load(QByteArray()).isNull());
}

}  // namespace
}  // namespace veq
