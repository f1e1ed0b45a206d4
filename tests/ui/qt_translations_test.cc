/*
 * Checks that loading the Qt translations turns Qt's own texts into Russian: the standard
 * message-box buttons and a line edit's context menu. The English label is checked first, then
 * LoadQtTranslations is called, then every button in the table is compared through ButtonText.
 */
#include "ui/qt_translations.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

// Reads a standard button's label from a throwaway QMessageBox holding only that button, so the
// text reflects whatever translator is installed when the call runs.
QString ButtonText(QMessageBox::StandardButton which) {
  QMessageBox box;
  box.setStandardButtons(which);
  return box.button(which)->text();
}

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt's own buttons and menus speak Russian, as the program's texts do.
  void StandardTextsAreRussian() {
    // Checked before loading, so the Russian labels later can only come from LoadQtTranslations
    // and not from a translator installed earlier.
    QCOMPARE(ButtonText(QMessageBox::Yes), QStringLiteral("&Yes"));
    QVERIFY(LoadQtTranslations());
    const struct {
      QMessageBox::StandardButton button;
      const char* text;
    } kCases[] = {{QMessageBox::Yes, "&Да"},
                  {QMessageBox::No, "&Нет"},
                  {QMessageBox::Ok, "OK"},
                  {QMessageBox::Cancel, "Отмена"}};
    for (const auto& c : kCases) {
      QCOMPARE(ButtonText(c.button), QString::fromUtf8(c.text));
    }
    QLineEdit edit;
    // createStandardContextMenu hands the caller a menu it must delete; the unique_ptr deletes it
    // when the slot ends.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    // On failure the joined labels are printed, so the message shows every menu item's text.
    QVERIFY2(texts.join('|').contains(QString::fromUtf8("&Копировать")),
             qPrintable(texts.join('|')));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::QtTranslationsTest, "qt_translations_test");
#include "qt_translations_test.moc"
