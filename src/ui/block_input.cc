/*
 * Shows an ID or code as a row of four-character line edits kept in step with one hidden owner
 * edit. Owner changes reach the blocks through SplitIntoBlocks, and block changes return through
 * JoinBlocks. The updating_ flag and last_value_ stop each direction from echoing the other. An
 * event filter on every block replaces QLineEdit's own typing, paste and middle-click paste with
 * checked versions that upper-case, skip separators, fill the next block and spread pastes. Place
 * and PaintFrames share one width formula, so the edits sit inside the painted frames; BlockRow
 * wraps both in a widget of its own.
 */
#include "ui/block_input.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainterPath>
#include <algorithm>

namespace solvanexus {
namespace {

const QColor kFrameFill(250, 251, 253);
const QColor kFrameBorder(222, 228, 235);
const QColor kFocusedFrameBorder(143, 189, 89);
const QColor kSecondaryText(119, 132, 151);

bool IsBlockCharacter(QChar c) {
  // Only ASCII capitals and digits pass; lower case must go through Upper first.
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QChar Upper(QChar c) {
  // Only ASCII "a"-"z" are shifted; any other character is returned unchanged and then fails
  // IsBlockCharacter.
  return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c;
}

int BlockWidth(int width, int count) {
  // Equal widths with 18-pixel gaps: width 300 and count 3 give (300 - 54 + 18) / 3 = 88, and 3 ×
  // 88 + 2 × 18 = 300.
  return (width - 18 * count + 18) / count;
}

}  // namespace

bool IsBlockSeparator(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'-' ||
         c == QChar(0x2013) || c == QChar(0x2014);
}

std::optional<QString> NormalizeBlockText(const QString& text) {
  QString result;
  for (const QChar c : text) {
    if (IsBlockSeparator(c)) continue;
    const QChar upper = Upper(c);
    // One foreign character rejects the whole text. An empty or all-separator text gives an empty
    // string, not nullopt.
    if (!IsBlockCharacter(upper)) return std::nullopt;
    result += upper;
  }
  return result;
}

BlockInput::BlockInput(QLineEdit* owner, int count, bool read_only,
                       int first_id, QWidget* parent)
    : QObject(parent), owner_(owner), read_only_(read_only) {
  for (int i = 0; i < count; ++i) {
    auto* block = new QLineEdit(parent);
    block->setObjectName(QStringLiteral("Block%1").arg(first_id + i));
    block->setMaxLength(kBlockLength);
    block->setAlignment(Qt::AlignCenter);
    block->setFrame(false);
    block->setPlaceholderText(QString(QChar(0x2014)));
    block->setReadOnly(read_only);
    // Text reaches an editable block only through typing and the paste
    // handled here: no drops, no context-menu paste.
    block->setAcceptDrops(false);
    if (!read_only) block->setContextMenuPolicy(Qt::NoContextMenu);
    block->installEventFilter(this);
    connect(block, &QLineEdit::textChanged, this, [this] { JoinBlocks(); });
    blocks_.push_back(block);
  }
  connect(owner_, &QLineEdit::textChanged, this, [this] { SplitIntoBlocks(); });
  SplitIntoBlocks();
}

void BlockInput::SplitIntoBlocks() {
  if (updating_) return;
  const QString text = owner_->text().left(kMaxPasteLength);
  // Place calls this on every layout, and joins store their own result here, so unchanged text is
  // not split again.
  if (text == last_value_) return;
  // An invalid owner value empties every block.
  SetBlocks(NormalizeBlockText(text).value_or(QString()), 0);
  last_value_ = text;
}

void BlockInput::SetBlocks(const QString& value, int start) {
  updating_ = true;
  for (int i = start; i < count(); ++i) {
    // Blocks before `start` keep their text. mid() past the end yields "", which clears the blocks
    // left over.
    blocks_[i]->setText(value.mid((i - start) * kBlockLength, kBlockLength));
  }
  updating_ = false;
}

void BlockInput::JoinBlocks() {
  // A read-only row only mirrors the owner and never writes it.
  if (updating_ || read_only_) return;
  QString joined;
  bool incomplete = false;
  for (QLineEdit* block : blocks_) {
    const QString text = block->text().left(kMaxPasteLength);
    // Blocks "AB", "CDEF", "" join as "AB?CDEF"; the "?" cannot pass NormalizeBlockText.
    if (incomplete && !text.isEmpty()) joined += u'?';
    joined += text;
    incomplete |= text.size() != kBlockLength;
  }
  last_value_ = joined;
  // Guards the owner's textChanged, so SplitIntoBlocks does not rewrite the blocks being joined.
  updating_ = true;
  owner_->setText(joined);
  updating_ = false;
}

bool BlockInput::PasteIntoBlocks(int start, const QString& text) {
  if (read_only_) return false;
  const std::optional<QString> canonical = NormalizeBlockText(text);
  if (!canonical || canonical->isEmpty()) return false;
  const int length = static_cast<int>(canonical->size());
  // With 3 blocks, a 12-character paste in block 2 is a whole value and restarts at block 0.
  if (length == kBlockLength * count()) start = 0;
  // With 3 blocks, 9 characters pasted from block 1 exceed 8 free places and are refused.
  if (length > kBlockLength * (count() - start)) return false;
  SetBlocks(*canonical, start);
  JoinBlocks();
  // Focus lands after the filled blocks, clamped to the last: 8 characters from block 0 go to
  // block 2, and 12 characters also go to block 2.
  FocusBlock(std::min(start + length / kBlockLength, count() - 1), false);
  return true;
}

void BlockInput::FocusBlock(int index, bool select_all) {
  QLineEdit* block = blocks_[index];
  block->setFocus(Qt::OtherFocusReason);
  if (select_all) {
    block->selectAll();
  } else {
    block->deselect();
    block->setCursorPosition(static_cast<int>(block->text().size()));
  }
}

void BlockInput::TypeCharacter(int index, QChar c) {
  c = Upper(c);
  if (!IsBlockCharacter(c)) return;
  QLineEdit* block = blocks_[index];
  const bool has_next = index + 1 < count();
  // A full block with its caret at the end passes the character on. The next block is then all
  // selected, so the recursive call replaces its text instead of recursing again.
  if (has_next && block->text().size() == kBlockLength &&
      !block->hasSelectedText() && block->cursorPosition() == kBlockLength) {
    FocusBlock(index + 1, true);
    TypeCharacter(index + 1, c);
    return;
  }
  block->insert(QString(c));  // Joins through textChanged.
  // Moves on as soon as a block fills, with its text selected so the next key overwrites it.
  if (has_next && block->text().size() == kBlockLength) {
    FocusBlock(index + 1, true);
  }
}

bool BlockInput::eventFilter(QObject* watched, QEvent* event) {
  const int index = IndexOf(watched);
  if (index < 0) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      emit FocusChanged();
      return false;
    case QEvent::MouseButtonRelease:
      // The X11 primary-selection paste would bypass the checks below.
      return !read_only_ &&
             static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
    case QEvent::KeyPress:
      break;
    default:
      return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  QLineEdit* block = blocks_[index];
  // Handled before the read-only test, so selecting for copy works in every row.
  if (key->matches(QKeySequence::SelectAll)) {
    block->selectAll();
    return true;
  }
  if (read_only_) return false;
  if (key->matches(QKeySequence::Paste)) {
    const QString text = QApplication::clipboard()->text();
    // An over-long clipboard is still consumed, so QLineEdit's own paste never runs.
    if (text.size() <= kMaxPasteLength) PasteIntoBlocks(index, text);
    return true;
  }
  // Only moves the focus; the previous block keeps its last character until the next Backspace.
  if (key->key() == Qt::Key_Backspace && index > 0 && block->text().isEmpty()) {
    FocusBlock(index - 1, false);
    return true;
  }
  const QString text = key->text();
  // Printable keys without Ctrl or Alt are taken here; shortcuts such as copy still reach
  // QLineEdit.
  if (text.size() == 1 && text[0].unicode() >= 32 &&
      !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    TypeCharacter(index, text[0]);
    return true;
  }
  return false;
}

int BlockInput::IndexOf(const QObject* widget) const {
  for (int i = 0; i < count(); ++i) {
    if (blocks_[i] == widget) return i;
  }
  return -1;
}

void BlockInput::Place(int x, int y, int width, bool visible, bool editable) {
  // Picks up owner changes before the blocks become visible.
  SplitIntoBlocks();
  const int w = BlockWidth(width, count());
  for (int i = 0; i < count(); ++i) {
    QLineEdit* block = blocks_[i];
    // Edits sit 6 pixels in from each frame and 12 down, inside the 48-pixel band.
    block->setGeometry(x + 6 + i * (w + 18), y + 12, std::max(1, w - 12), 24);
    block->setVisible(visible);
    block->setEnabled(read_only_ || editable);
  }
}

void BlockInput::PaintFrames(QPainter& painter, int x, int y, int width,
                             int height) const {
  const int w = BlockWidth(width, count());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count(); ++i) {
    const int left = x + i * (w + 18);
    QPainterPath frame;
    // The half-pixel offset puts the 1-pixel border on whole pixels.
    frame.addRoundedRect(QRectF(left + 0.5, y + 0.5, w - 1, height - 1), 8, 8);
    painter.fillPath(frame, kFrameFill);
    painter.setPen(
        QPen(blocks_[i]->hasFocus() ? kFocusedFrameBorder : kFrameBorder, 1));
    painter.drawPath(frame);
    if (i + 1 < count()) {
      painter.setPen(kSecondaryText);
      painter.drawText(QRect(left + w, y, 18, height), Qt::AlignCenter,
                       QString(QChar(0x2013)));
    }
  }
  painter.restore();
}

BlockRow::BlockRow(QLineEdit* owner, int count, bool read_only, int first_id,
                   QWidget* parent)
    : QWidget(parent),
      input_(new BlockInput(owner, count, read_only, first_id, this)) {
  // Frames repaint on focus changes because their border colour follows the focus.
  connect(input_, &BlockInput::FocusChanged, this,
          qOverload<>(&QWidget::update));
  // Focusing the row types into its first block.
  setFocusProxy(input_->block(0));
  PlaceBlocks();
}

void BlockRow::PlaceBlocks() {
  // Enabling follows the row widget itself (a disabled row disables its
  // children).
  input_->Place(0, (height() - 48) / 2, width(), true, true);
}

void BlockRow::resizeEvent(QResizeEvent*) { PlaceBlocks(); }

void BlockRow::changeEvent(QEvent* event) {
  // Frames are painted by the row, so they repaint when the enabled state changes.
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

void BlockRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  input_->PaintFrames(painter, 0, 0, width(), height());
}

}  // namespace solvanexus
