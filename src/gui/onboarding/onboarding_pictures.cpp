#include "gui/onboarding/onboarding_pictures.h"

#include <QPainter>

#include "gui/glyphs/glyph_image_list.h"
#include "gui/theme/theme.h"

namespace veq {

QImage ThemePreview(bool dark, QSize size) {
  const TThemePalette palette = GetThemePalette(dark);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  painter.setPen(palette.BorderColor);
  painter.setBrush(palette.PanelColor);
  painter.drawRoundedRect(frame, 6, 6);
  // Title bar, status circle with its caption, then the four switch rows.
  const qreal w = size.width();
  const qreal h = size.height();
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.BackgroundColor);
  painter.drawRoundedRect(QRectF(1, 1, w - 2, h * 0.14), 6, 6);
  painter.setBrush(palette.AccentColor);
  painter.drawEllipse(QRectF(w * 0.06, h * 0.035, h * 0.07, h * 0.07));
  painter.setBrush(palette.SuccessColor);
  painter.drawEllipse(QPointF(w * 0.25, h * 0.36), h * 0.13, h * 0.13);
  painter.setBrush(palette.TextColor);
  painter.drawRoundedRect(QRectF(w * 0.45, h * 0.28, w * 0.42, h * 0.06), 2, 2);
  painter.setBrush(palette.SecondaryTextColor);
  painter.drawRoundedRect(QRectF(w * 0.45, h * 0.39, w * 0.3, h * 0.05), 2, 2);
  for (int row = 0; row < 4; ++row) {
    const qreal y = h * (0.58 + row * 0.1);
    painter.setBrush(palette.SecondaryTextColor);
    painter.drawRoundedRect(QRectF(w * 0.08, y, w * 0.45, h * 0.04), 2, 2);
    painter.setBrush(row == 3 ? palette.ToggleOffColor : palette.ToggleOnColor);
    painter.drawRoundedRect(QRectF(w * 0.74, y - h * 0.01, w * 0.16, h * 0.065), h * 0.0325,
                            h * 0.0325);
  }
  return image;
}

QImage GlyphPicture(unsigned code, const char* color, QSize size) {
  TVeqGlyphImageList list(size.width(), size.height());
  list.SetGlyphFontName("FontAwesome");
  list.SetGlyphs({QString("$%1,%2").arg(code, 0, 16).arg(color)});
  return list.Count() > 0 ? list.Image(0) : QImage();
}

}  // namespace veq
