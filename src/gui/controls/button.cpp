/*
 * Paints a rounded button and calls OnClick when the left button is released over it. The setters
 * request a repaint only when a value really changes, and the mouse and enabled-state events keep
 * FHover, which paintEvent turns into the fill.
 */
#include "gui/controls/button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "gui/controls/arc_path.h"
#include "gui/controls/color_blend.h"

namespace veq {

TVeqButton::TVeqButton(QWidget* parent) : QWidget(parent) {
  resize(150, 38);
  setCursor(Qt::PointingHandCursor);
  SetFontColor(Qt::white);
}

void TVeqButton::SetCaption(const QString& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  update();
}

void TVeqButton::SetColor(const QColor& color) {
  if (color == FColor) return;
  FColor = color;
  update();
}

void TVeqButton::SetHoverColor(const QColor& color) {
  if (color == FHoverColor) return;
  FHoverColor = color;
  update();
}

void TVeqButton::SetRadius(float radius) {
  if (radius == FRadius) return;
  FRadius = radius;
  update();
}

void TVeqButton::SetOutline(bool outline) {
  if (outline == FOutline) return;
  FOutline = outline;
  update();
}

QColor TVeqButton::FontColor() const { return palette().color(QPalette::ButtonText); }

void TVeqButton::SetFontColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::ButtonText, color);
  setPalette(p);
  update();
}

void TVeqButton::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  if (w <= 3 || h <= 3) return;
  // AddArc takes the full box of a circle, hence the diameter. At 150 by 38 with radius 4, the
  // right boxes start at 150 - 8 - 1 = 141 and end at 149.
  const double d = 2.0 * FRadius;
  // Outline mode moves the shape in by one pixel so that the 1.4 wide stroke, half of which lies
  // outside the path, is not cut off at the edge.
  const double i = FOutline ? 1 : 0;

  QPainterPath path;
  // The corners run clockwise from the top left; AddArc draws the straight sides between them and
  // closeSubpath adds the left one.
  AddArc(path, QRectF(i, i, d, d), 180, 90);
  AddArc(path, QRectF(w - d - 1 - i, i, d, d), 270, 90);
  AddArc(path, QRectF(w - d - 1 - i, h - d - 1 - i, d, d), 0, 90);
  AddArc(path, QRectF(i, h - d - 1 - i, d, d), 90, 90);
  path.closeSubpath();

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (FOutline) {
    if (FHover) painter.fillPath(path, WithAlpha(FColor, 36));
    painter.strokePath(path, QPen(WithAlpha(FColor, 255), 1.4));
  } else {
    painter.fillPath(path, WithAlpha(FHover ? FHoverColor : FColor, 255));
  }

  painter.setFont(font());
  painter.setPen(FOutline ? FColor : FontColor());
  const QString text = QFontMetrics(font()).elidedText(FCaption, Qt::ElideRight, w);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
}

void TVeqButton::mouseReleaseEvent(QMouseEvent* event) {
  // Moving off the button before releasing cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    OnClick();
}

void TVeqButton::enterEvent(QEnterEvent*) {
  if (!isEnabled()) return;
  FHover = true;
  update();
}

void TVeqButton::leaveEvent(QEvent*) {
  FHover = false;
  update();
}

void TVeqButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // A disabled button must not keep its hover look. Once enabled again, it needs a new enter
    // event to regain it.
    if (!isEnabled()) FHover = false;
    update();
  }
  QWidget::changeEvent(event);
}

}  // namespace veq
