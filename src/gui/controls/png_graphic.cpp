#include "gui/controls/png_graphic.h"

#include <cstdint>
#include <cstdlib>

namespace veq {

namespace {

std::uint32_t ReadLe32(const QByteArray& data, qsizetype at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(data[at + i]);
  return value;
}

std::uint16_t ReadLe16(const QByteArray& data, qsizetype at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[at]) |
                                    (static_cast<std::uint8_t>(data[at + 1]) << 8));
}

// Qt reads an uncompressed 32-bit BMP as opaque RGB32; the alpha bytes are taken from the file's
// own pixel rows. Straight alpha only when both 0 and 255 occur.
QImage WithDefinedAlpha(const QImage& image, const QByteArray& data) {
  constexpr qsizetype kFileHeader = 14;
  if (data.size() < kFileHeader + 40) return image;
  const std::uint32_t pixelsAt = ReadLe32(data, 10);
  const auto height = static_cast<std::int32_t>(ReadLe32(data, kFileHeader + 8));
  const std::uint16_t bits = ReadLe16(data, kFileHeader + 14);
  const std::uint32_t compression = ReadLe32(data, kFileHeader + 16);
  if (bits != 32 || (compression != 0 && compression != 3)) return image;
  const qsizetype w = image.width();
  const qsizetype h = image.height();
  if (w <= 0 || h <= 0 || static_cast<qsizetype>(pixelsAt) + w * h * 4 > data.size()) return image;

  bool seen0 = false;
  bool seen255 = false;
  for (qsizetype i = 0; i < w * h && !(seen0 && seen255); ++i) {
    const auto alpha = static_cast<std::uint8_t>(data[pixelsAt + i * 4 + 3]);
    seen0 = seen0 || alpha == 0;
    seen255 = seen255 || alpha == 255;
  }
  if (!(seen0 && seen255)) return image;

  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  const bool bottomUp = height > 0;
  for (qsizetype row = 0; row < h; ++row) {
    const qsizetype fileRow = bottomUp ? h - 1 - row : row;
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(static_cast<int>(row)));
    for (qsizetype x = 0; x < w; ++x) {
      const auto alpha = static_cast<std::uint8_t>(data[pixelsAt + (fileRow * w + x) * 4 + 3]);
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha);
    }
  }
  return result;
}

}  // namespace

QImage TPNGGraphic::Load(const QByteArray& data) {
  if (data.size() >= 2 && static_cast<std::uint8_t>(data[0]) == 0x89 && data[1] == 'P')
    return QImage::fromData(data, "PNG");
  const QImage image = QImage::fromData(data, "BMP");
  if (image.isNull()) return image;
  return WithDefinedAlpha(image, data);
}

}  // namespace veq
