/*
 * Keeps the full text apart from the shown one and shortens it again on each new text or width.
 */
#include "gui/controls/ellipsis_label.h"

#include <QFontMetrics>

namespace veq {

TEllipsisLabel::TEllipsisLabel(QWidget* parent) : QLabel(parent) {
  // The text's own width must not hold the layout open, or the label could never become narrower
  // than its text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TEllipsisLabel::SetFullText(const QString& text) {
  FFullText = text;
  Elide();
}

QSize TEllipsisLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TEllipsisLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TEllipsisLabel::Elide() {
  setText(QFontMetrics(font()).elidedText(FFullText, Qt::ElideRight, contentsRect().width()));
}

}  // namespace veq
