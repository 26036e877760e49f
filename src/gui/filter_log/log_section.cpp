/*
 * Draws a titled header and folds the body widget below it by changing its own fixed height. The
 * constructor, SetBodyHeight and SetExpanded go through UpdateHeight, which derives the body's
 * visibility and the section's height from FExpanded and FBodyHeight. The mouse handlers watch the
 * header strip: a left release there toggles the fold, and moves keep FHot, which colours the
 * chevron in paintEvent.
 */
#include "gui/filter_log/log_section.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "gui/theme/theme.h"

namespace veq {
namespace {

constexpr int kChevronSize = 10;
constexpr int kPadding = 10;

}  // namespace

TLogSection::TLogSection(const QString& title, const TThemePalette& palette, QWidget* parent)
    : QWidget(parent),
      FTitle(title),
      FHeaderColor(palette.BackgroundColor),
      FTextColor(palette.TextColor),
      FHotColor(palette.AccentColor),
      FBody(new QWidget(this)) {
  // Without tracking, moves arrive only while a button is held, and the chevron would not light up
  // on hover.
  setMouseTracking(true);
  QPalette bodyPalette = FBody->palette();
  bodyPalette.setColor(QPalette::Window, palette.SectionColor);
  bodyPalette.setColor(QPalette::WindowText, palette.TextColor);
  FBody->setPalette(bodyPalette);
  FBody->setAutoFillBackground(true);
  FBody->move(0, kHeaderHeight);
  UpdateHeight();
}

void TLogSection::SetBodyHeight(int height) {
  FBodyHeight = height;
  UpdateHeight();
}

void TLogSection::SetExpanded(bool expanded) {
  FExpanded = expanded;
  UpdateHeight();
  update();
}

// A body height of 120 makes the section 148 px when open and 28 when folded. FBodyHeight is kept
// while folded, so unfolding restores it.
void TLogSection::UpdateHeight() {
  FBody->setVisible(FExpanded);
  FBody->resize(width(), FBodyHeight);
  setFixedHeight(kHeaderHeight + (FExpanded ? FBodyHeight : 0));
}

// At a width of 300 this is a 10 by 10 square at x 280, y 9.
QRect TLogSection::ChevronRect() const {
  return {width() - kPadding - kChevronSize, (kHeaderHeight - kChevronSize) / 2, kChevronSize,
          kChevronSize};
}

// No layout manages the body, so its width has to follow the section's here.
void TLogSection::resizeEvent(QResizeEvent*) { FBody->resize(width(), FBodyHeight); }

void TLogSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, kHeaderHeight);
  gradient.setColorAt(0, FHeaderColor.lighter(106));
  gradient.setColorAt(1, FHeaderColor.darker(106));
  painter.fillRect(0, 0, width(), kHeaderHeight, gradient);
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(FTextColor);
  // At a width of 300 the title gets 260 px from x 10, which leaves 10 px free before the chevron.
  painter.drawText(QRect(kPadding, 0, width() - 3 * kPadding - kChevronSize, kHeaderHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, FTitle);
  // Points up while the body shows, down while it is folded.
  const QRectF chevron = ChevronRect();
  QPainterPath path;
  const qreal top = chevron.top() + chevron.height() * 0.3;
  const qreal bottom = chevron.top() + chevron.height() * 0.7;
  path.moveTo(chevron.left(), FExpanded ? bottom : top);
  path.lineTo(chevron.center().x(), FExpanded ? top : bottom);
  path.lineTo(chevron.right(), FExpanded ? bottom : top);
  painter.setPen(QPen(FHot ? FHotColor : FTextColor, 2));
  painter.drawPath(path);
}

void TLogSection::mouseReleaseEvent(QMouseEvent* event) {
  // Releases that the body ignores are passed up to this widget, so the height test keeps them
  // from folding it.
  if (event->button() == Qt::LeftButton && event->position().y() < kHeaderHeight) {
    SetExpanded(!FExpanded);
  }
}

void TLogSection::mouseMoveEvent(QMouseEvent* event) {
  const bool hot = event->position().y() < kHeaderHeight;
  if (hot == FHot) return;
  FHot = hot;
  update();
}

void TLogSection::leaveEvent(QEvent*) {
  if (!FHot) return;
  FHot = false;
  update();
}

}  // namespace veq
