/*
 * Paints every dashboard button itself, with one QAbstractButton subclass whose Kind picks the
 * look. A copy button draws only its glyph. A checkable tab draws text and an accent underline
 * while checked. Every other kind draws a rounded card whose colours come from the kind, the
 * pressed state and the enabled state, in that order. All kinds fill the underlay first and draw a
 * focus rectangle while focused.
 */
#include "ui/dash_button.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/ui_style.h"

namespace solvanexus {

DashButton::DashButton(Kind kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), underlay_(ui_colour::kBackground) {
  setText(text);
  setFont(TextFont());
  setFocusPolicy(Qt::StrongFocus);
  setCheckable(kind == Kind::kTab);
  // The underlay fills the whole rectangle on every paint, which is what WA_OpaquePaintEvent
  // requires.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void DashButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  painter.fillRect(rect(), underlay_);
  const bool enabled = isEnabled();
  const bool pressed = isDown();

  if (kind_ == Kind::kCopy) {
    PaintCopyGlyph(painter);
    if (hasFocus()) PaintFocusRect(painter, rect().adjusted(2, 2, -2, -2));
    return;
  }
  if (kind_ == Kind::kTab) {
    painter.setFont(font());
    painter.setPen(
        enabled ? (isChecked() ? ui_colour::kText : ui_colour::kSecondary)
                : ui_colour::kDisabledText);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (isChecked()) {
      // A 3-pixel accent underline, inset 8 pixels at each side.
      painter.fillRect(QRect(8, height() - 3, width() - 16, 3),
                       ui_colour::kAccent);
    }
    if (hasFocus()) PaintFocusRect(painter, rect().adjusted(3, 3, -3, -3));
    return;
  }

  QColor fill = ui_colour::kCardFill;
  QColor border = ui_colour::kCardBorder;
  QColor ink = ui_colour::kText;
  switch (kind_) {
    case Kind::kDark:
      fill = border = ui_colour::kText;
      ink = Qt::white;
      break;
    case Kind::kAccent:
      fill = border = pressed ? ui_colour::kAccentPressed : ui_colour::kAccent;
      break;
    case Kind::kDanger:
      ink = ui_colour::kDanger;
      break;
    default:
      break;
  }
  // Pressing darkens the fill by 8 %; the accent kind uses its own pressed colour instead.
  if (pressed && kind_ != Kind::kAccent) fill = fill.darker(108);
  // Disabling overrides the kind and pressed colours.
  if (!enabled) {
    fill = ui_colour::kDisabledFill;
    border = ui_colour::kCardBorder;
    ink = ui_colour::kDisabledText;
  }
  // Inset by half a pixel, so the 1-pixel border falls on whole pixels.
  PaintRoundRect(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), 8, fill, border);
  painter.setFont(font());
  painter.setPen(ink);
  painter.drawText(rect(), Qt::AlignCenter, text());
  if (hasFocus()) PaintFocusRect(painter, rect().adjusted(3, 3, -3, -3));
}

}  // namespace solvanexus
