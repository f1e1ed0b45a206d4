/*
 * Paints a push button by hand instead of through the style. The fill and text colours follow the
 * primary flag, the pressed state and the enabled state; the rounded body is drawn first, then the
 * elided label over it and, when focused, a focus frame.
 */
#include "ui/flat_button.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "ui/ui_style.h"

namespace solvanexus {

FlatButton::FlatButton(const QString& text, bool primary, QWidget* parent,
                       QColor text_color)
    : QPushButton(text, parent), primary_(primary), text_color_(text_color) {}

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Only a primary button changes colour while pressed; a secondary button keeps kFlatFill.
  QColor fill = primary_ ? (isDown() ? ui_colour::kFlatPrimaryPressed
                                     : ui_colour::kFlatPrimary)
                         : ui_colour::kFlatFill;
  QColor ink = primary_ ? QColor(Qt::white) : text_color_;
  // The disabled colours override both choices above, so a disabled primary button looks the same
  // as a disabled secondary one.
  if (!isEnabled()) {
    fill = ui_colour::kDisabledFill;
    ink = ui_colour::kDisabledText;
  }
  // The half-pixel inset on every side keeps the outline inside the widget's rectangle.
  PaintRoundRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8,
                 fill, ui_colour::kAccountCardBorder);

  // The label gets 14 pixels on the left and 8 on the right; on a 120-pixel button that leaves 98
  // pixels before the text is elided.
  const QRect text_area = rect().adjusted(14, 0, -8, 0);
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(
      text_area, Qt::AlignLeft | Qt::AlignVCenter,
      fontMetrics().elidedText(text(), Qt::ElideRight, text_area.width()));
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(4, 6, -4, -6);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

}  // namespace solvanexus
