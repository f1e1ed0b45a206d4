/*
 * Tests the row of short text blocks that edits one hidden owner line edit. The tests cover how
 * text is normalized, how a paste is spread over the blocks or refused, how typing and Backspace
 * move the focus between blocks, how blocks join back into the owner's value with gap marks, how a
 * read-only row displays, and where blocks are placed. Each test builds a Row inside a real shown
 * window, drives the BlockInput through its methods or through key events, then compares the
 * owner's text, each block's text and the focused block. Changes are expected to flow both ways:
 * owner to blocks and blocks to owner.
 */
#include "ui/block_input.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <memory>

#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

// A window with one hidden owner edit and its row of blocks, shown and
// active so that the focus moves like in the program.
struct Row {
  // The owner is hidden and given its value before the BlockInput exists, so rows in tests such as
  // Pastes start from that value. The 270 reappears in block names: PlacementEnablesAndSizes
  // expects block 1 to be named Block271.
  Row(int count, bool read_only, const QString& value = {}) {
    owner = new QLineEdit(&window);
    owner->hide();
    owner->setText(value);
    input = new BlockInput(owner, count, read_only, 270, &window);
    // Gives each block 120 pixels. The final flag is true here; with false, as in
    // PlacementEnablesAndSizes, the editable blocks end up disabled, which would block typing.
    input->Place(0, 0, 120 * count, true, true);
    window.resize(400, 80);
    window.show();
    // Tests that move the focus first wait with qWaitForWindowActive, because focus changes only
    // take effect in the active window.
    window.activateWindow();
  }
  QStringList Blocks() const {
    QStringList texts;
    for (int i = 0; i < input->count(); ++i) texts << input->block(i)->text();
    return texts;
  }
  int FocusedBlock() const {
    // Maps the application's current focus widget to a block index, so a test can check where
    // typing or a paste left the keyboard.
    return input->IndexOf(QApplication::focusWidget());
  }

  QWidget window;
  QLineEdit* owner;
  BlockInput* input;
};

// Types `text` into whatever has the focus, one key press per character.
void Type(const QString& text) {
  for (const QChar c : text) {
    // Each event carries the character as its text with Qt::Key_unknown, so the blocks must react
    // to the text and not the key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                    QString(c));
    // The event is sent synchronously to whichever widget has the focus at that moment. When one
    // character moves the focus on, the next character goes to the new block.
    QApplication::sendEvent(QApplication::focusWidget(), &press);
  }
}

class BlockInputTest : public QObject {
  Q_OBJECT

 private slots:
  // Separators (tab, hyphen, CR/LF, en and em dash, space) are dropped and letters are
  // upper-cased, so "ab\t-c\r\nd–e—f 9" becomes ABCDEF9. A Cyrillic letter or a dot makes the
  // whole text invalid instead of being skipped. Empty text is valid and stays empty.
  void NormalizesText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("separators")
        << QString::fromUtf16(u"ab\t-c\r\nd\u2013e\u2014f 9") << true
        << "ABCDEF9";
    QTest::newRow("cyrillic") << QString::fromUtf16(u"12Ж4") << false << "";
    QTest::newRow("punctuation") << "AB.CD" << false << "";
    QTest::newRow("empty") << "" << true << "";
  }
  void NormalizesText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, canonical);
    // The result is an optional that is empty for invalid text, so the canonical column is only
    // compared when valid is true.
    const auto result = NormalizeBlockText(text);
    QCOMPARE(result.has_value(), valid);
    if (valid) QCOMPARE(*result, canonical);
  }

  // A paste into block `start` of a row holding `initial`.
  void Pastes_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("focused");
    QTest::newRow("grouped with dashes")
        << 3 << "" << 0 << "gf89 - db8c - d392" << true << "GF89DB8CD392" << 2;
    QTest::newRow("whole value into the last block")
        << 3 << "" << 2 << "ABCD EF12 3456" << true << "ABCDEF123456" << 2;
    QTest::newRow("one character too many")
        << 3 << "111122223333" << 0 << "ABCD EF12 3456 7" << false
        << "111122223333" << -1;
    QTest::newRow("cyrillic letter")
        << 2 << "" << 0 << QString::fromUtf16(u"12Ж4 5678") << false << ""
        << -1;
    QTest::newRow("em dash")
        << 2 << "" << 0 << QString::fromUtf16(u"W3NH\u20146FJC") << true
        << "W3NH6FJC" << 1;
    QTest::newRow("ungrouped part into a later block")
        << 3 << "AAAABBBBCCCC" << 1 << "12345678" << true << "AAAA12345678"
        << 2;
    QTest::newRow("later blocks emptied")
        << 3 << "AAAABBBBCCCC" << 1 << "1234" << true << "AAAA1234" << 2;
    QTest::newRow("partial block")
        << 2 << "AAAA" << 1 << "bb" << true << "AAAABB" << 1;
    QTest::newRow("does not fit from the start block")
        << 3 << "" << 2 << "12345" << false << "" << -1;
    QTest::newRow("separators only")
        << 2 << "" << 0 << " - " << false << "" << -1;
  }
  void Pastes() {
    QFETCH(int, count);
    QFETCH(QString, initial);
    QFETCH(int, start);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, value);
    QFETCH(int, focused);
    Row row(count, false, initial);
    QVERIFY(QTest::qWaitForWindowActive(&row.window));
    const QStringList before = row.Blocks();
    // On acceptance the caret must sit at the end of the focused block. On refusal every block,
    // not only the owner, must keep its old text.
    QCOMPARE(row.input->PasteIntoBlocks(start, text), accepted);
    QCOMPARE(row.owner->text(), value);
    if (accepted) {
      QCOMPARE(row.FocusedBlock(), focused);
      QLineEdit* block = row.input->block(focused);
      QCOMPARE(block->cursorPosition(), block->text().size());
    } else {
      QCOMPARE(row.Blocks(), before);
    }
  }

  // Ctrl+V goes through the checks; an over-long clipboard text is ignored
  // and the edit's own paste never runs.
  void CtrlVPastesTheClipboard() {
    Row row(3, false);
    QVERIFY(QTest::qWaitForWindowActive(&row.window));
    QApplication::clipboard()->setText("gf89-db8c-d392");
    QTest::keyClick(row.input->block(0), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(row.owner->text(), QString("GF89DB8CD392"));
    QCOMPARE(row.input->block(1)->text(), QString("DB8C"));

    // Clearing the owner empties the blocks, so the next paste starts from an empty row.
    row.owner->setText("");
    // 127 raw characters are still accepted. 124 spaces plus ABCD (128 characters) is ignored and
    // the owner keeps ABCD, although both texts normalize to four characters. The limit applies to
    // the raw clipboard length.
    QApplication::clipboard()->setText(QString(123, u' ') + "ABCD");
    QTest::keyClick(row.input->block(0), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(row.owner->text(), QString("ABCD"));
    QApplication::clipboard()->setText(QString(124, u' ') + "ABCD");
    QTest::keyClick(row.input->block(2), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(row.owner->text(), QString("ABCD"));
  }

  void TypingMovesOnAndFilters() {
    Row row(2, false);
    QVERIFY(QTest::qWaitForWindowActive(&row.window));
    row.input->block(0)->setFocus();
    // x and e are upper-cased, while Ж, ! and the space are dropped, so block 0 gets XE37. The
    // fourth kept character moves the focus on to block 1.
    Type(QString::fromUtf16(u"xЖe!3 7"));
    QCOMPARE(row.input->block(0)->text(), QString("XE37"));
    QCOMPARE(row.FocusedBlock(), 1);
    Type("hu62");
    QCOMPARE(row.owner->text(), QString("XE37HU62"));

    // A full block with the caret at its end hands the character on.
    row.owner->setText("ABCD");
    row.input->block(0)->setFocus();
    // Puts the caret at the end of the full block 0, which makes it pass the E on to block 1.
    row.input->block(0)->setCursorPosition(4);
    Type("e");
    QCOMPARE(row.owner->text(), QString("ABCDE"));
    QCOMPARE(row.FocusedBlock(), 1);
  }

  void BackspaceStepsBackFromAnEmptyBlock() {
    Row row(3, false, "ABCD");
    QVERIFY(QTest::qWaitForWindowActive(&row.window));
    row.input->block(1)->setFocus();
    // Backspace in an empty block only moves to the previous block, with the caret at its end; the
    // second press then deletes.
    QTest::keyClick(row.input->block(1), Qt::Key_Backspace);
    QCOMPARE(row.FocusedBlock(), 0);
    QCOMPARE(row.input->block(0)->cursorPosition(), 4);
    QCOMPARE(row.owner->text(), QString("ABCD"));  // Nothing deleted yet.
    QTest::keyClick(row.input->block(0), Qt::Key_Backspace);
    QCOMPARE(row.owner->text(), QString("ABC"));
    // Backspace in the empty first block stays there.
    row.owner->setText("");
    row.input->block(0)->setFocus();
    QTest::keyClick(row.input->block(0), Qt::Key_Backspace);
    QCOMPARE(row.FocusedBlock(), 0);
  }

  // A later block never slides into an incomplete earlier one.
  void JoinMarksGaps_data() {
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QString>("value");
    // A "?" stands for each incomplete block that has text after it. "?CD34" keeps CD34 in the
    // second position, and a trailing empty block adds no mark, as "ABC?DEFG" shows.
    QTest::newRow("empty first") << QStringList{"", "CD34"} << "?CD34";
    QTest::newRow("short first")
        << QStringList{"ABC", "DEFG", ""} << "ABC?DEFG";
    QTest::newRow("short middle")
        << QStringList{"ABCD", "EF", "1234"} << "ABCDEF?1234";
    QTest::newRow("all full")
        << QStringList{"ABCD", "EF12", "3456"} << "ABCDEF123456";
  }
  void JoinMarksGaps() {
    QFETCH(QStringList, blocks);
    QFETCH(QString, value);
    Row row(static_cast<int>(blocks.size()), false);
    for (int i = 0; i < blocks.size(); ++i) {
      row.input->block(i)->setText(blocks[i]);  // Joins like typing does.
    }
    QCOMPARE(row.owner->text(), value);
  }

  void ReadOnlyRowShowsTheOwnerValue() {
    Row row(3, true);
    row.owner->setText("ABCDEF123456");
    // The owner's value is split into blocks of four, and spaces in it are dropped.
    QCOMPARE(row.Blocks(), (QStringList{"ABCD", "EF12", "3456"}));
    row.owner->setText("9876 KLMN AB12");
    QCOMPARE(row.Blocks(), (QStringList{"9876", "KLMN", "AB12"}));
    row.owner->setText("...");  // Nothing valid to show.
    QCOMPARE(row.Blocks(), (QStringList{"", "", ""}));
    row.owner->setText("ABCDEF123456");
    // A read-only row refuses pastes and ignores typed keys, leaving both the owner and block 0
    // unchanged.
    QVERIFY(!row.input->PasteIntoBlocks(0, "111122223333"));
    QTest::keyClicks(row.input->block(0), "ZZ");
    QCOMPARE(row.owner->text(), QString("ABCDEF123456"));
    QCOMPARE(row.input->block(0)->text(), QString("ABCD"));
  }

  // During a session the editable rows are disabled; display rows stay
  // enabled for selection.
  void PlacementEnablesAndSizes() {
    Row editable(3, false);
    Row display(3, true);
    editable.input->Place(24, 132, 248, true, false);
    display.input->Place(24, 132, 248, true, false);
    for (int i = 0; i < 3; ++i) {
      QVERIFY(!editable.input->block(i)->isEnabled());
      QVERIFY(display.input->block(i)->isEnabled());
    }
    // w = (248 - 54 + 18) / 3 = 70: blocks of 58 x 24 every 88 pixels.
    QCOMPARE(editable.input->block(0)->geometry(), QRect(30, 144, 58, 24));
    // With x = 30 + 2 × 88 = 206, block 2 sits two steps right of block 0.
    QCOMPARE(editable.input->block(2)->geometry(), QRect(206, 144, 58, 24));
    QCOMPARE(editable.input->block(1)->objectName(), QString("Block271"));
  }

  // The row widget lays its blocks over its own band and disables them
  // with itself.
  void RowWidgetPlacesAndDisablesItsBlocks() {
    QWidget window;
    auto* owner = new QLineEdit(&window);
    owner->hide();
    auto* row = new BlockRow(owner, 2, false, 273, &window);
    // The blocks are children of the row, so the expected block geometry is relative to the row
    // and not to the window.
    row->setGeometry(10, 20, 154, 48);
    window.show();
    QCOMPARE(row->input().block(0)->geometry(), QRect(6, 12, 56, 24));
    QCOMPARE(row->input().block(1)->parentWidget(), row);
    owner->setText("7QMX4HTW");
    QCOMPARE(row->input().block(1)->text(), QString("4HTW"));
    // Disabling the row disables its blocks, and re-enabling it enables them again.
    row->setEnabled(false);
    QVERIFY(!row->input().block(0)->isEnabled());
    row->setEnabled(true);
    QVERIFY(row->input().block(0)->isEnabled());
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::BlockInputTest, "block_input_test");
#include "block_input_test.moc"
