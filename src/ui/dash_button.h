#ifndef SOLVANEXUS_UI_DASH_BUTTON_H_
#define SOLVANEXUS_UI_DASH_BUTTON_H_

#include <QAbstractButton>
#include <QColor>

namespace solvanexus {

// A button of the main window, drawn by the program itself: an anti-aliased
// rounded rectangle (radius 8) in the look of its kind, over the colour of
// what lies beneath it (white in the sidebar, the window background
// elsewhere). Window thread.
class DashButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind {
    kPlain,   // White, bordered, dark text.
    kDark,    // Filled with the text colour, white text.
    kAccent,  // Filled with the accent colour, dark text.
    kDanger,  // White, bordered, danger text.
    kTab,     // Flat; the checked one is underlined in the accent colour.
    kCopy,    // No text: the copy glyph.
  };

  DashButton(Kind kind, const QString& text, QWidget* parent);

  Kind kind() const { return kind_; }
  void set_underlay(const QColor& colour) {
    underlay_ = colour;
    update();
  }
  QSize sizeHint() const override { return {160, 36}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  QColor underlay_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DASH_BUTTON_H_
