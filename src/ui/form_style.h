#ifndef SOLVANEXUS_UI_FORM_STYLE_H_
#define SOLVANEXUS_UI_FORM_STYLE_H_

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPushButton>
#include <QRectF>

// Colours, fonts and button looks of the account page and the enrolment
// window (the main window's palette).
namespace solvanexus::form_style {

inline const QColor kBackground(247, 249, 251);
inline const QColor kText(27, 39, 54);
inline const QColor kSecondaryText(119, 132, 151);
inline const QColor kCardBorder(225, 230, 237);
inline const QColor kAccountCardBorder(222, 230, 226);
inline const QColor kFieldFill(250, 251, 253);
inline const QColor kFocusedFieldBorder(45, 113, 207);
inline const QColor kFieldBorder(136, 152, 169);
inline const QColor kSeparator(232, 238, 242);

// The application's font family at `pixel_height`: 16 ordinary text and
// controls, 20 headings and names, 26 the title (semibold).
QFont Font(int pixel_height, bool semibold = false);

// Primary: accent fill, dark text. Secondary: white with a border.
void StylePrimaryButton(QPushButton* button);
void StyleSecondaryButton(QPushButton* button);

// An anti-aliased rounded rectangle filled with `fill` and outlined with a
// 1-pixel pen of `border`.
void PaintRoundedBox(QPainter& painter, const QRectF& box, qreal radius,
                     const QColor& fill, const QColor& border);

}  // namespace solvanexus::form_style

#endif  // SOLVANEXUS_UI_FORM_STYLE_H_
