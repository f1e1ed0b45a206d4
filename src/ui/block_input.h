#ifndef SOLVANEXUS_UI_BLOCK_INPUT_H_
#define SOLVANEXUS_UI_BLOCK_INPUT_H_

#include <QLineEdit>
#include <QObject>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace solvanexus {

// Characters ignored wherever an ID or code is taken in: blank, tab, LF,
// CR, hyphen-minus, en dash and em dash.
bool IsBlockSeparator(QChar c);

// The canonical form of a typed or pasted ID or code: separators skipped,
// "a"-"z" upper-cased; nullopt when any other character than "A"-"Z" and
// "0"-"9" remains (a Cyrillic letter, say).
std::optional<QString> NormalizeBlockText(const QString& text);

// A row of 2 or 3 four-character blocks over one hidden owner edit (an ID
// as "ABCD EF12 3456", a code as "7QMX 4HTW"). Others read and write only
// the owner; the row keeps blocks and owner in step: it upper-cases and
// filters what is typed, moves on when a block is full, steps back with
// Backspace in an empty block and spreads a paste over the blocks. A
// read-only row only shows the owner's value (selection and copy work).
// Window thread only.
class BlockInput final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBlockLength = 4;
  // A paste longer than this is ignored.
  static constexpr int kMaxPasteLength = 127;

  // Creates `count` blocks as children of `parent`, named "Block" +
  // first_id, first_id + 1, ... ; follows every change of `owner`.
  BlockInput(QLineEdit* owner, int count, bool read_only, int first_id,
             QWidget* parent);

  // Owner value to blocks (nothing when the owner text is unchanged since
  // the last split or join; an invalid value empties the blocks).
  void SplitIntoBlocks();
  // Blocks to owner value; a "?" goes in front of every non-empty block
  // after one that is not full, so a later block never slides into an
  // incomplete earlier one.
  void JoinBlocks();
  // Spreads `text` over the blocks from `start` on (from the first block
  // when it is a whole value). Refused (false, nothing changed) for a
  // read-only row, an invalid or empty text, or one that does not fit.
  bool PasteIntoBlocks(int start, const QString& text);

  // Layout inside the band x, y, width: block i at x + 6 + i * (w + 18),
  // y + 12, (w - 12) x 24 with w = (width - 18 * count + 18) / count.
  // `editable` (no session, no account request) enables editable rows;
  // read-only rows stay enabled.
  void Place(int x, int y, int width, bool visible, bool editable);
  // The rounded frames (48 pixels high unless `height` says otherwise)
  // behind the blocks and the dashes between them.
  void PaintFrames(QPainter& painter, int x, int y, int width,
                   int height = 48) const;

  // Index of `widget` among the blocks, or -1.
  int IndexOf(const QObject* widget) const;
  QLineEdit* block(int index) const { return blocks_[index]; }
  int count() const { return static_cast<int>(blocks_.size()); }
  QLineEdit* owner() const { return owner_; }

 signals:
  // A block gained or lost the focus (the frame colours follow it).
  void FocusChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetBlocks(const QString& value, int start);
  void TypeCharacter(int index, QChar c);
  void FocusBlock(int index, bool select_all);

  QLineEdit* owner_;
  std::vector<QLineEdit*> blocks_;
  bool read_only_;
  bool updating_ = false;
  QString last_value_;
};

// One row of blocks as a widget of its own, for a window that places the
// row where its owner would be: the blocks are its children, laid out over
// its whole width and centred in its height, and it paints their frames.
class BlockRow final : public QWidget {
  Q_OBJECT

 public:
  BlockRow(QLineEdit* owner, int count, bool read_only, int first_id,
           QWidget* parent = nullptr);

  BlockInput& input() { return *input_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void PlaceBlocks();

  BlockInput* input_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_BLOCK_INPUT_H_
