#pragma once
// Arcs added to a painter path the way the controls' shapes are described: angles in degrees
// turning clockwise on screen (y grows downwards), joined to the path by a line as a figure
// goes on. QPainterPath turns counter-clockwise, so the angles change sign.

#include <QPainterPath>
#include <QRectF>

namespace veq {

// A box of zero size adds its corner point, so a radius of 0 gives sharp corners.
inline void AddArc(QPainterPath& path, const QRectF& box, double startAngle, double sweepAngle) {
  if (box.width() <= 0 || box.height() <= 0) {
    if (path.elementCount() == 0) {
      path.moveTo(box.topLeft());
    } else {
      path.lineTo(box.topLeft());
    }
    return;
  }
  if (path.elementCount() == 0) path.arcMoveTo(box, -startAngle);
  path.arcTo(box, -startAngle, -sweepAngle);
}

}  // namespace veq
