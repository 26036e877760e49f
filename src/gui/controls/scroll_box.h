#pragma once
// The scroll area of the program's windows: the mouse wheel moves it by the raw wheel delta,
// and only while the pointer is over its client area.

#include <QScrollArea>

class QPoint;

namespace veq {

class TScrollBox : public QScrollArea {
 public:
  explicit TScrollBox(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

// When `screenPos` lies in the box's client area (edges included), moves the vertical scroll
// bar to its position minus `wheelDelta` (120 per notch) and sets `handled`; otherwise changes
// nothing.
void ScrollBoxMouseWheel(QScrollArea* box, int wheelDelta, const QPoint& screenPos, bool& handled);

}  // namespace veq
