#ifndef SOLVANEXUS_UI_UI_STYLE_H_
#define SOLVANEXUS_UI_UI_STYLE_H_

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <string>

#include "base/program_version.h"

namespace solvanexus {

// The colours of the main window and its pages.
namespace ui_colour {
inline const QColor kBackground{247, 249, 251};
inline const QColor kText{27, 39, 54};
inline const QColor kSecondary{119, 132, 151};
inline const QColor kAccent{166, 224, 82};
inline const QColor kAccentPressed{172, 222, 98};
inline const QColor kDanger{164, 38, 44};
inline const QColor kEditFill{250, 251, 253};
inline const QColor kCardFill{255, 255, 255};
inline const QColor kCardBorder{225, 230, 237};
inline const QColor kAccountCardBorder{222, 230, 226};
inline const QColor kFocusedField{45, 113, 207};
inline const QColor kField{136, 152, 169};
inline const QColor kSeparator{232, 238, 242};
inline const QColor kViewBackground{27, 34, 47};
inline const QColor kViewText{215, 225, 242};
inline const QColor kDisabledText{142, 152, 168};
inline const QColor kDisabledFill{241, 244, 248};
inline const QColor kCopyGlyph{80, 99, 119};
// The small windows: their text and their painted push buttons.
inline const QColor kFlatPrimary{27, 42, 45};
inline const QColor kFlatPrimaryPressed{45, 67, 65};
inline const QColor kFlatFill{245, 247, 247};
}  // namespace ui_colour

// The texts in this code are UTF-8 (the labels are Russian).
inline QString Utf8(const char* text) { return QString::fromUtf8(text); }
inline QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

// The three fonts of the windows: a sans family picked once (Noto Sans,
// else DejaVu Sans, else the platform's default) at fixed pixel heights.
// Window thread; the first call needs the application object.
const QString& UiFontFamily();
QFont TitleFont();    // 26 px, semibold.
QFont TextFont();     // 16 px: ordinary text and every control.
QFont HeadingFont();  // 20 px, semibold: headings, IDs, the user name.

// The application's font at `pixel_height` (the forms of the account page
// and the enrolment window: 15, 16 and 20 pixels).
QFont AppFont(int pixel_height, bool semibold = false);
// `font`, `factor` times as large, whether its size is set in pixels or in
// points.
QFont ScaledFont(QFont font, double factor);

// Style-sheet buttons of the account page: primary with the accent fill and
// dark text, secondary white with a border; rounded, flat, with the
// palette's disabled colours.
void StylePrimaryButton(QPushButton* button);
void StyleSecondaryButton(QPushButton* button);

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

#endif  // SOLVANEXUS_UI_UI_STYLE_H_
