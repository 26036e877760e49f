#pragma once
// Loads the picture of an image control from its stored bytes: PNG data (known by its first two
// bytes, 0x89 and 'P'), otherwise a BMP file. A 32-bit BMP whose alpha bytes hold both 0 and 255
// gets straight alpha (QImage::Format_ARGB32); any other keeps the format Qt reads it in, whose
// alpha is ignored.

#include <QByteArray>
#include <QImage>

namespace veq {

class TPNGGraphic {
 public:
  // A null image when the bytes are neither.
  static QImage Load(const QByteArray& data);
};

}  // namespace veq
