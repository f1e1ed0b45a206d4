/*
 * Holds the shared look: a font family chosen once, fonts at fixed pixel sizes, style sheets for
 * the two button kinds, and painting helpers. Each helper saves and restores the caller's painter
 * so its state is unchanged afterwards. Fonts built here use the chosen family; AppFont instead
 * starts from the application font.
 */
#include "ui/ui_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace solvanexus {
namespace {

// Full hinting keeps glyphs sharp at these small pixel sizes.
QFont MakeFont(int pixels, QFont::Weight weight) {
  QFont font(UiFontFamily());
  font.setPixelSize(pixels);
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// Owner-drawn look: rounded, flat, the disabled colours of the palette.
QString ButtonSheet(const char* fill, const char* text, const char* border,
                    const char* pressed) {
  // Arguments fill %1 background, %2 text colour, %3 border and %4 the pressed background; the
  // disabled and focus looks are the same for both buttons.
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

const QString& UiFontFamily() {
  // A function-local static: filled on the first call, then the same family for the rest of the
  // process. Noto Sans is taken over DejaVu Sans when both are installed.
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* wanted : {"Noto Sans", "DejaVu Sans"}) {
      if (installed.contains(QString::fromLatin1(wanted))) {
        return QString::fromLatin1(wanted);
      }
    }
    return QApplication::font().family();
  }();
  return family;
}

QFont TitleFont() { return MakeFont(26, QFont::DemiBold); }
QFont TextFont() { return MakeFont(16, QFont::Normal); }
QFont HeadingFont() { return MakeFont(20, QFont::DemiBold); }

QFont AppFont(int pixel_height, bool semibold) {
  QFont font = QApplication::font();
  font.setPixelSize(pixel_height);
  font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
  return font;
}

QFont ScaledFont(QFont font, double factor) {
  // pixelSize() is -1 when the size was set in points. Example: 16 px × 1.25 gives 20 px after
  // rounding.
  if (font.pixelSize() > 0) {
    font.setPixelSize(int(std::lround(font.pixelSize() * factor)));
  } else {
    font.setPointSizeF(font.pointSizeF() * factor);
  }
  return font;
}

void StylePrimaryButton(QPushButton* button) {
  button->setFont(AppFont(16));
  button->setStyleSheet(ButtonSheet("rgb(166,224,82)", "rgb(27,39,54)",
                                    "rgb(166,224,82)", "rgb(172,222,98)"));
}

void StyleSecondaryButton(QPushButton* button) {
  button->setFont(AppFont(16));
  button->setStyleSheet(ButtonSheet("white", "rgb(27,39,54)",
                                    "rgb(225,230,237)", "rgb(241,244,248)"));
}

void PaintRoundRect(QPainter& painter, const QRectF& box, qreal radius,
                    const QColor& fill, const QColor& border) {
  // A zero or negative radius fills the box without any border.
  if (radius <= 0) {
    painter.fillRect(box, fill);
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  painter.fillPath(path, fill);
  // A 1-pixel pen on a box starting at half a pixel, as ProgramIcon draws it, falls on whole
  // pixels.
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
  painter.restore();
}

void PaintFocusRect(QPainter& painter, const QRect& box) {
  painter.save();
  // Anti-aliasing off keeps the dots crisp; the box shrinks by one so the right and bottom lines
  // stay inside it.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ui_colour::kSecondary, 1, Qt::DotLine));
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.restore();
}

void PaintCopyGlyph(QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ui_colour::kCopyGlyph, 1.5));
  // Fixed coordinates in the painter's current system: the caller translates to where the glyph
  // goes.
  painter.drawRect(QRectF(12, 5, 12, 15));
  const QPointF angle[] = {{9, 9}, {9, 23}, {20, 23}};
  painter.drawPolyline(angle, 3);
  painter.restore();
}

}  // namespace solvanexus
