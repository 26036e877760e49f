#include "gui/controls/scroll_box.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace veq {

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {}

void TScrollBox::wheelEvent(QWheelEvent* event) {
  bool handled = false;
  ScrollBoxMouseWheel(this, event->angleDelta().y(), event->globalPosition().toPoint(), handled);
  event->setAccepted(handled);
}

void ScrollBoxMouseWheel(QScrollArea* box, int wheelDelta, const QPoint& screenPos, bool& handled) {
  const QWidget* client = box->viewport();
  const QPoint origin = client->mapToGlobal(QPoint(0, 0));
  const bool inside = screenPos.x() >= origin.x() &&
                      screenPos.x() <= origin.x() + client->width() &&
                      screenPos.y() >= origin.y() && screenPos.y() <= origin.y() + client->height();
  if (!inside) return;
  QScrollBar* bar = box->verticalScrollBar();
  bar->setValue(bar->value() - wheelDelta);
  handled = true;
}

}  // namespace veq
