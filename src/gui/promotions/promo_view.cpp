#include "gui/promotions/promo_view.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gui/controls/color_blend.h"
#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_color.h"
#include "gui/promotions/promo_data.h"

namespace veq {

TPromoLabel::TPromoLabel(QWidget* parent, const QColor& color, int pointSize, bool bold)
    : QLabel(parent) {
  QFont labelFont("Segoe UI");
  labelFont.setPointSize(pointSize);
  labelFont.setBold(bold);
  setFont(labelFont);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setTextFormat(Qt::PlainText);
  SetColor(color);
}

void TPromoLabel::SetColor(const QColor& color) {
  QPalette labelPalette = palette();
  labelPalette.setColor(QPalette::WindowText, color);
  setPalette(labelPalette);
}

QColor TPromoLabel::Color() const { return palette().color(QPalette::WindowText); }

void TPromoLabel::SetCaption(const std::string& text) {
  setText(QString::fromStdString(text));
  if (!wordWrap()) adjustSize();
}

void TPromoLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnClick) {
    OnClick();
  } else {
    QLabel::mouseReleaseEvent(event);
  }
}

QImage LoadPromoPicture(const std::string& path) {
  std::error_code ignored;
  if (path.empty() || !std::filesystem::is_regular_file(path, ignored)) return {};
  QImageReader reader(QString::fromStdString(path));
  reader.setDecideFormatFromContent(true);
  const QImage picture = reader.read();
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return {};
  return picture.convertToFormat(QImage::Format_ARGB32);
}

QRect CoverSourceRect(QSize area, QSize picture) {
  const double W = area.width();
  const double H = area.height();
  const double w = picture.width();
  const double h = picture.height();
  const double scale = W / H < w / h ? H / h : W / w;
  const int width = static_cast<int>(std::nearbyint(W / scale));
  const int height = static_cast<int>(std::nearbyint(H / scale));
  return QRect((picture.width() - width) / 2, (picture.height() - height) / 2, width, height);
}

void PaintPromoPicture(QPainter& painter, const QRect& area, const QImage& picture,
                       const QColor& overlayColor, std::uint8_t overlayAlpha) {
  if (area.isEmpty()) return;
  if (picture.isNull()) {
    painter.fillRect(area, WithAlpha(overlayColor, 255));
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(area, picture, CoverSourceRect(area.size(), picture.size()));
  painter.restore();
  if (overlayAlpha != 0) painter.fillRect(area, WithAlpha(overlayColor, overlayAlpha));
}

std::uint8_t PromoOverlayAlpha(double alpha) {
  if (!(alpha > 0)) return 0;
  return static_cast<std::uint8_t>(std::nearbyint(std::min(alpha, 1.0) * 255.0));
}

void ApplyPromoColors(const TPromoStyle& style, const TPromoColorTargets& targets) {
  QColor color;
  std::uint8_t alpha = 255;
  if (ParsePromoColor(style.HeadlineColor, color, alpha)) {
    targets.Headline->SetColor(color);
    if (targets.Brand != nullptr) targets.Brand->SetColor(color);
  }
  if (ParsePromoColor(style.SubtitleColor, color, alpha)) targets.Subtitle->SetColor(color);
  if (ParsePromoColor(style.BadgeText, color, alpha)) targets.Badge->SetColor(color);
  if (ParsePromoColor(style.OverlayColor, color, alpha)) *targets.OverlayColor = color;
  *targets.OverlayAlpha = PromoOverlayAlpha(style.OverlayAlpha);
  QColor fill;
  std::uint8_t fillAlpha = 255;
  if (ParsePromoColor(style.CtaBg, fill, fillAlpha)) {
    QColor text;
    if (!ParsePromoColor(style.CtaText, text, alpha)) text = Qt::white;
    const auto border = static_cast<std::uint8_t>(fillAlpha < 226 ? fillAlpha + 30 : 255);
    targets.Button->SetStyle(fill, fillAlpha, text, border);
  }
}

}  // namespace veq
