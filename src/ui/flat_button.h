#ifndef SOLVANEXUS_UI_FLAT_BUTTON_H_
#define SOLVANEXUS_UI_FLAT_BUTTON_H_

#include <QColor>
#include <QPushButton>

#include "ui/ui_style.h"

namespace solvanexus {

// A painted push button of the small windows (colours of ui_style.h): a
// rounded rectangle of radius 8 with the border kAccountCardBorder. Primary
// buttons are filled kFlatPrimary (kFlatPrimaryPressed while pressed) with
// white text; the others are filled kFlatFill with `text_color`. The text
// starts 14 pixels from the left, on one line, vertically centred, elided at
// the end; a focused button shows a focus rectangle inset by 4 and 6 pixels.
class FlatButton final : public QPushButton {
  Q_OBJECT

 public:
  FlatButton(const QString& text, bool primary, QWidget* parent,
             QColor text_color = ui_colour::kFlatPrimary);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const bool primary_;
  const QColor text_color_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_FLAT_BUTTON_H_
