/*
 * Qt Test cases for AddressBookPanel, wired to real widgets and to an AddressBook stored in a
 * QTemporaryDir. PanelFixture creates every control as a child of one window, so the window
 * deletes them. The panel gets a busy callback that reads the fixture's flag, and ListEmptyChanged
 * is mirrored into empty. Tests select list items and click buttons, then read the list back
 * through each item's Qt::UserRole data.
 */
#include "ui/address_book_panel.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

// The panel over real controls in a window, and a book in a fresh folder.
struct PanelFixture {
  // dir is declared before book, so the folder exists when book is built from its path.
  PanelFixture() : book(std::filesystem::path(dir.path().toStdString())) {
    book.Load();
    controls.list = new QListWidget(&window);
    controls.list->setGeometry(0, 0, 800, 184);
    controls.recent_tab = new QPushButton("Недавние", &window);
    controls.favourites_tab = new QPushButton("Избранное", &window);
    controls.favourite = new QPushButton("☆ Избранное", &window);
    controls.remove = new QPushButton("Убрать из списка", &window);
    controls.partner_box = new QComboBox(&window);
    controls.partner_box->setEditable(true);
    controls.partner_code = new QLineEdit(&window);
    controls.code_focus = new QLineEdit(&window);
    // The first lambda reads busy at call time, so a test can flip f.busy and call Refresh to see
    // the change.
    panel = new AddressBookPanel(
        book, controls, [this] { return busy; }, [] { return true; }, &window);
    QObject::connect(panel, &AddressBookPanel::ListEmptyChanged,
                     [this](bool value) { empty = value; });
    window.resize(800, 400);
    window.show();
    window.activateWindow();
  }
  QStringList Shown() const {
    QStringList entries;
    for (int i = 0; i < controls.list->count(); ++i) {
      entries << controls.list->item(i)->data(Qt::UserRole).toString();
    }
    return entries;
  }
  // Detaching the message box from the window lets the test own it through unique_ptr without the
  // window deleting it a second time.
  QMessageBox* TakeBox() {
    auto* box = window.findChild<QMessageBox*>();
    if (box) box->setParent(nullptr);
    return box;
  }

  QTemporaryDir dir;
  AddressBook book;
  QWidget window;
  AddressBookControls controls;
  AddressBookPanel* panel;
  bool busy = false;
  bool empty = true;
};

class AddressBookPanelTest : public QObject {
  Q_OBJECT

 private slots:
  // Choosing an Internet entry fills the partner ID, empties the code and
  // moves the focus to the code; it never connects.
  void ChoosingAnEntryFillsThePartner() {
    PanelFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // Remembered peers are listed newest first, as the expected order shows.
    f.panel->RememberSuccessfulPeer("L:192.168.1.10");
    f.panel->RememberSuccessfulPeer("I:G123456789AB");
    QCOMPARE(f.Shown(), (QStringList{"I:G123456789AB", "L:192.168.1.10"}));
    QVERIFY(!f.empty);
    f.controls.partner_code->setText("7QMX4HTW");
    bool chosen = false;
    QObject::connect(f.panel, &AddressBookPanel::PartnerChosen,
                     [&] { chosen = true; });
    // Selecting the item is enough, without any click, to emit PartnerChosen and fill the box with
    // the ID grouped in fours.
    f.controls.list->item(0)->setSelected(true);
    QVERIFY(chosen);
    QCOMPARE(f.controls.partner_box->currentText(), QString("G123 4567 89AB"));
    QVERIFY(f.controls.partner_code->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), f.controls.code_focus);
    // A LAN entry is shown but changes nothing.
    f.controls.partner_code->setText("7QMX4HTW");
    f.controls.list->item(1)->setSelected(true);
    QCOMPARE(f.controls.partner_code->text(), QString("7QMX4HTW"));

    QDir().mkpath(SX_UI_PICTURES);
    QVERIFY(f.controls.list->grab().save(QString(SX_UI_PICTURES) +
                                         "/address-book-recent.png"));
  }

  void FavouriteTogglesAndTabsShowTheirList() {
    PanelFixture f;
    f.panel->RememberSuccessfulPeer("I:ABCDEF123456");
    // The typed ID is lower case with dashes, yet the favourite is stored under its normalised I:
    // form.
    f.controls.partner_box->setEditText("g123-4567-89ab");
    QTest::mouseClick(f.controls.favourite, Qt::LeftButton);
    QVERIFY(f.book.IsFavorite("I:G123456789AB"));
    QTest::mouseClick(f.controls.favourites_tab, Qt::LeftButton);
    QCOMPARE(f.Shown(), QStringList{"I:G123456789AB"});
    // Pressing the favourite button again on the favourites tab removes the entry, leaving that
    // tab empty and reported as empty.
    QTest::mouseClick(f.controls.favourite, Qt::LeftButton);
    QCOMPARE(f.Shown(), QStringList{});
    QVERIFY(f.empty);
    QTest::mouseClick(f.controls.recent_tab, Qt::LeftButton);
    QCOMPARE(f.Shown(), QStringList{"I:ABCDEF123456"});

    // Text that is neither an ID nor a local IP brings up an information box instead of a change.
    f.controls.partner_box->setEditText("not an id");
    QTest::mouseClick(f.controls.favourite, Qt::LeftButton);
    std::unique_ptr<QMessageBox> box(f.TakeBox());
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Избранное"));
    QCOMPARE(box->text(), QString("Введите ID или локальный IP компьютера."));
    QCOMPARE(box->icon(), QMessageBox::Information);
  }

  void RemovesTheSelectedEntryUnlessBusy() {
    PanelFixture f;
    f.panel->RememberSuccessfulPeer("I:ABCDEF123456");
    f.panel->RememberSuccessfulPeer("I:K0123456789A");
    f.controls.list->item(1)->setSelected(true);
    // While busy, Refresh disables the list and the remove button, and direct calls to remove or
    // toggle change nothing.
    f.busy = true;
    f.panel->Refresh();
    QVERIFY(!f.controls.remove->isEnabled());
    QVERIFY(!f.controls.list->isEnabled());
    f.panel->RemoveSelectedEntry();
    f.panel->ToggleFavorite();
    QCOMPARE(f.Shown().size(), 2);
    QVERIFY(f.book.favourites().empty());
    f.busy = false;
    f.panel->Refresh();
    QTest::mouseClick(f.controls.remove, Qt::LeftButton);
    QCOMPARE(f.Shown(), QStringList{"I:K0123456789A"});

    // The list file cannot be written: the user is told, the list stays.
    const auto recent =
        std::filesystem::path(f.dir.path().toStdString()) / kRecentFileName;
    // Replacing the recent file with a folder that has a child makes the next save fail.
    std::filesystem::remove(recent);
    std::filesystem::create_directories(recent / "x");
    f.controls.list->item(0)->setSelected(true);
    f.panel->RemoveSelectedEntry();
    std::unique_ptr<QMessageBox> box(f.TakeBox());
    QVERIFY(box);
    QCOMPARE(box->text(), QString("Не удалось сохранить список."));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(f.Shown(), QStringList{"I:K0123456789A"});
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_MAIN(solvanexus::AddressBookPanelTest, "address_book_panel_test");
#include "address_book_panel_test.moc"
