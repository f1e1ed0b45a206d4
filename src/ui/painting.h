#ifndef SOLVANEXUS_UI_PAINTING_H_
#define SOLVANEXUS_UI_PAINTING_H_

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace solvanexus {

// The drawing primitives the windows share. The painter is the caller's.

// An anti-aliased rounded rectangle (four quarter arcs of `radius`) filled
// with `fill` and outlined with a 1-pixel pen of `border`; radius 0 is a
// plain filled rectangle.
void PaintRoundRect(QPainter& painter, const QRectF& box, qreal radius,
                    const QColor& fill, const QColor& border);

// The dotted rectangle of a focused control.
void PaintFocusRect(QPainter& painter, const QRect& box);

// The copy glyph of "copy ID": a 12 × 15 sheet at (12, 5) and an angle from
// (9, 9) down to (9, 23) and across to (20, 23), 1.5-pixel pen.
void PaintCopyGlyph(QPainter& painter);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_PAINTING_H_
