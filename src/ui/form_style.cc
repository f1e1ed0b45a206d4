/*
 * Style helpers for the forms. Fonts are set in pixels starting from the application font, the two
 * button looks come from one stylesheet template, and the rounded box painter leaves the painter's
 * state as it was.
 */
#include "ui/form_style.h"

#include <QApplication>
#include <QPainterPath>

namespace solvanexus::form_style {
namespace {

// Owner-drawn look: rounded, flat, the disabled colours of the palette.
QString ButtonSheet(const char* fill, const char* text, const char* border,
                    const char* pressed) {
  // %1 to %4 receive the fill, text, border and pressed colours. The disabled and focus rules are
  // the same for both looks.
  return QStringLiteral(
             "QPushButton{background:%1;color:%2;border:1px solid %3;"
             "border-radius:8px;padding:0 2px;}"
             "QPushButton:pressed{background:%4;}"
             "QPushButton:disabled{background:rgb(241,244,248);"
             "color:rgb(142,152,168);border-color:rgb(241,244,248);}"
             "QPushButton:focus{outline:none;border:1px dotted rgb(27,39,54);}")
      .arg(fill, text, border, pressed);
}

}  // namespace

QFont Font(int pixel_height, bool semibold) {
  // Starting from the application font means the family follows QApplication::setFont; only the
  // size and weight change.
  QFont font = QApplication::font();
  font.setPixelSize(pixel_height);
  font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
  return font;
}

void StylePrimaryButton(QPushButton* button) {
  button->setFont(Font(16));
  button->setStyleSheet(ButtonSheet("rgb(166,224,82)", "rgb(27,39,54)",
                                    "rgb(166,224,82)", "rgb(172,222,98)"));
}

void StyleSecondaryButton(QPushButton* button) {
  button->setFont(Font(16));
  button->setStyleSheet(ButtonSheet("white", "rgb(27,39,54)",
                                    "rgb(225,230,237)", "rgb(241,244,248)"));
}

void PaintRoundedBox(QPainter& painter, const QRectF& box, qreal radius,
                     const QColor& fill, const QColor& border) {
  // The save and restore pair undoes the antialiasing hint and the pen, so callers keep their own
  // painter settings.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(path, fill);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
  painter.restore();
}

}  // namespace solvanexus::form_style
