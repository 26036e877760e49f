#pragma once
// What a widget paints, on a transparent image of its size, so that a test can read the pixels
// the widget itself drew (and tell that it drew nothing).

#include <QImage>
#include <QRect>
#include <QWidget>

namespace veq::test {

inline QImage RenderWidget(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

inline bool IsBlank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

// The smallest rectangle that holds every pixel with some alpha.
inline QRect PaintedBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

}  // namespace veq::test
