#include "gui/controls/toggle.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "gui/controls/arc_path.h"
#include "gui/controls/color_blend.h"

namespace veq {

namespace {

const QColor kGrey(0x80, 0x80, 0x80);

}  // namespace

TVeqToggle::TVeqToggle(QWidget* parent) : QWidget(parent), FAnimTimer(new QTimer(this)) {
  resize(57, 21);
  setCursor(Qt::PointingHandCursor);
  FAnimTimer->setInterval(15);
  QObject::connect(FAnimTimer, &QTimer::timeout, this, [this] { AnimationTick(); });
}

void TVeqToggle::SetSliderOn(bool value) {
  if (value == FOn) return;
  FOn = value;
  if (!FPainted) {
    FProgress = FOn ? 1.0f : 0.0f;
    update();
  } else {
    FAnimTimer->start();
  }
  if (!FClicksDisabled && OnClick) OnClick();
}

void TVeqToggle::SetSliderWithoutClick(bool checked) {
  FClicksDisabled = true;
  struct Restore {
    bool& flag;
    ~Restore() { flag = false; }
  } restore{FClicksDisabled};
  SetSliderOn(checked);
}

void TVeqToggle::SetOnColor(const QColor& color) {
  if (color == FOnColor) return;
  FOnColor = color;
  update();
}

void TVeqToggle::SetOffColor(const QColor& color) {
  if (color == FOffColor) return;
  FOffColor = color;
  update();
}

void TVeqToggle::SetThumbColor(const QColor& color) {
  if (color == FThumbColor) return;
  FThumbColor = color;
  update();
}

bool TVeqToggle::Animating() const { return FAnimTimer->isActive(); }

void TVeqToggle::AnimationTick() {
  const float target = FOn ? 1.0f : 0.0f;
  FProgress += target > FProgress ? 0.2f : -0.2f;
  // Five steps of 0.2f from 1.0 leave about 3e-8, not 0: a rest below kEnd ends the slide too.
  constexpr float kEnd = 1e-4f;
  if (FProgress <= kEnd || FProgress >= 1.0f - kEnd) {
    FProgress = target;
    FAnimTimer->stop();
  }
  update();
}

void TVeqToggle::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = height();
  if (w < 8 || h < 8) return;
  const double r = h / 2;

  QColor track;
  if (isEnabled()) {
    track = BlendColors(FOffColor, FOnColor, FProgress);
    if (FHover) track = BlendColors(track, Qt::white, 0.12);
  } else {
    track = BlendColors(FOffColor, kGrey, 0.5);
  }

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath path;
  AddArc(path, QRectF(0.5, 0.5, 2 * r - 2, h - 2), 90, 180);
  AddArc(path, QRectF(w - 2 * r + 0.5, 0.5, 2 * r - 2, h - 2), 270, 180);
  path.closeSubpath();
  painter.fillPath(path, WithAlpha(track, 255));
  painter.strokePath(path, QPen(WithAlpha(BlendColors(track, Qt::black, 0.25), 160), 1.0));

  const double d = h - 5;
  const double x = (w - d - 5) * FProgress + 2.5;
  const double y = 2.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(WithAlpha(Qt::black, 70));
  painter.drawEllipse(QRectF(x - 0.5, 3.0, d + 1, d + 1));
  const QColor thumb = isEnabled() ? FThumbColor : BlendColors(FThumbColor, kGrey, 0.35);
  painter.setBrush(WithAlpha(thumb, 255));
  painter.drawEllipse(QRectF(x, y, d, d));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(WithAlpha(BlendColors(FThumbColor, Qt::black, 0.18), 200), 1.0));
  painter.drawEllipse(QRectF(x, y, d, d));

  FPainted = true;
}

void TVeqToggle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled() &&
      rect().contains(event->position().toPoint()))
    SetSliderOn(!FOn);
}

void TVeqToggle::enterEvent(QEnterEvent*) {
  FHover = true;
  update();
}

void TVeqToggle::leaveEvent(QEvent*) {
  FHover = false;
  update();
}

void TVeqToggle::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

}  // namespace veq
