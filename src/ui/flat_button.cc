#include "ui/flat_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace solvanexus {

FlatButton::FlatButton(const QString& text, bool primary, QWidget* parent,
                       QColor text_color)
    : QPushButton(text, parent), primary_(primary), text_color_(text_color) {}

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = primary_ ? (isDown() ? QColor(45, 67, 65) : QColor(27, 42, 45))
                         : QColor(245, 247, 247);
  QColor ink = primary_ ? QColor(Qt::white) : text_color_;
  if (!isEnabled()) {
    fill = QColor(241, 244, 248);
    ink = QColor(142, 152, 168);
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(path, fill);
  painter.setPen(QColor(222, 230, 226));
  painter.drawPath(path);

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
