/*
 * Draws the shared controls' shapes on the caller's painter. Each function that changes hints, pen
 * or brush brackets its work in save and restore, so the caller's painter comes back as it was.
 */
#include "ui/painting.h"

#include <QPainterPath>
#include <QPen>

#include "ui/ui_style.h"

namespace solvanexus {

void PaintRoundRect(QPainter& painter, const QRectF& box, qreal radius,
                    const QColor& fill, const QColor& border) {
  // A zero or negative radius takes the plain path: fillRect with no antialiasing and no outline,
  // so `border` is not drawn.
  if (radius <= 0) {
    painter.fillRect(box, fill);
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  painter.fillPath(path, fill);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
  painter.restore();
}

void PaintFocusRect(QPainter& painter, const QRect& box) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ui_colour::kSecondary, 1, Qt::DotLine));
  // A 1-pixel pen on a QRect draws one pixel past its right and bottom edges, so shrinking by one
  // keeps the dots inside `box`.
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.restore();
}

void PaintCopyGlyph(QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ui_colour::kCopyGlyph, 1.5));
  painter.drawRect(QRectF(12, 5, 12, 15));
  const QPointF angle[] = {{9, 9}, {9, 23}, {20, 23}};
  painter.drawPolyline(angle, 3);
  painter.restore();
}

}  // namespace solvanexus
