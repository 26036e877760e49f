#include "gui/promotions/promo_button.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

#include "gui/controls/arc_path.h"
#include "gui/controls/color_blend.h"
#include "gui/effects/stack_blur.h"

namespace veq {
namespace {

constexpr int kHoverLift = 30;
constexpr int kShadowBlurRadius = 8;

}  // namespace

TPromoButton::TPromoButton(QWidget* parent) : QWidget(parent) {
  resize(130, 32);
  setCursor(Qt::PointingHandCursor);
  QFont captionFont("Segoe UI");
  captionFont.setPointSize(10);
  captionFont.setBold(true);
  setFont(captionFont);
}

void TPromoButton::SetCaption(const QString& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  update();
}

void TPromoButton::SetRadius(int radius) {
  if (radius == FRadius) return;
  FRadius = radius;
  update();
}

void TPromoButton::SetStyle(const QColor& fillColor, std::uint8_t fillAlpha,
                            const QColor& textColor, std::uint8_t borderAlpha) {
  FFillColor = fillColor;
  FFillAlpha = fillAlpha;
  FTextColor = textColor;
  FBorderAlpha = borderAlpha;
  FSolidFill = fillAlpha == 255;
  update();
}

QImage TPromoButton::Backdrop(const QPainter& painter) const {
  // The canvas already holds what the parent and the siblings below painted here; the button has
  // drawn nothing yet.
  const QPaintDevice* device = painter.paintEngine()->paintDevice();
  const QRect area = painter.deviceTransform().mapRect(QRectF(rect())).toAlignedRect();
  QImage backdrop;
  if (device->devType() == QInternal::Image) {
    backdrop = static_cast<const QImage*>(device)->copy(area);
  } else if (device->devType() == QInternal::Pixmap) {
    backdrop = static_cast<const QPixmap*>(device)->copy(area).toImage();
  }
  return backdrop.convertToFormat(QImage::Format_ARGB32);
}

void TPromoButton::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  const int lift = FHover ? kHoverLift : 0;
  const double d = 2.0 * FRadius;
  QPainterPath path;
  AddArc(path, QRectF(0.5, 0.5, d, d), 180, 90);
  AddArc(path, QRectF(w - 1 - d, 0.5, d, d), 270, 90);
  AddArc(path, QRectF(w - 1 - d, h - 1 - d, d, d), 0, 90);
  AddArc(path, QRectF(0.5, h - 1 - d, d, d), 90, 90);
  path.closeSubpath();

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (FSolidFill) {
    painter.fillPath(path, WithAlpha(FFillColor, static_cast<std::uint8_t>(255 - lift)));
  } else {
    QImage blurred = Backdrop(painter);
    StackBlur(blurred, kShadowBlurRadius);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w + 1, h + 1), FRadius, FRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.drawImage(QRectF(rect()), blurred);
    painter.restore();
    const int alpha = std::min(FFillAlpha + lift, 255);
    painter.fillPath(path, WithAlpha(FFillColor, static_cast<std::uint8_t>(alpha)));
    painter.strokePath(path, QPen(WithAlpha(FFillColor, FBorderAlpha), 1.0));
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(WithAlpha(FTextColor, 255));
  painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextSingleLine, FCaption);
}

void TPromoButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    OnClick();
}

void TPromoButton::enterEvent(QEnterEvent*) {
  FHover = true;
  update();
}

void TPromoButton::leaveEvent(QEvent*) {
  FHover = false;
  update();
}

}  // namespace veq
