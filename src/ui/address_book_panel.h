#ifndef SOLVANEXUS_UI_ADDRESS_BOOK_PANEL_H_
#define SOLVANEXUS_UI_ADDRESS_BOOK_PANEL_H_

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QStyledItemDelegate>
#include <functional>
#include <string>

#include "ui/address_book.h"

namespace solvanexus {

// The address book's controls on the dashboard (the main window owns and
// places them).
struct AddressBookControls {
  QListWidget* list = nullptr;                // the entries, two columns
  QAbstractButton* recent_tab = nullptr;      // "Недавние"
  QAbstractButton* favourites_tab = nullptr;  // "Избранное"
  QAbstractButton* favourite = nullptr;       // "☆ Избранное"
  QAbstractButton* remove = nullptr;  // "Убрать из списка"
  QComboBox* partner_box = nullptr;   // the partner ID or IP (editable)
  QLineEdit* partner_code = nullptr;
  QWidget* code_focus = nullptr;  // gets the focus after a choice
};

// Paints one entry as a card of 164 pixels: icon, "Компьютер", the star of
// a favourite, the address (an Internet ID grouped in fours) and its tag
// ("Интернет" or "Локальная сеть"). The entry is the item's Qt::UserRole.
class AddressItemDelegate final : public QStyledItemDelegate {
 public:
  static constexpr int kItemHeight = 164;

  AddressItemDelegate(const AddressBook& book, QListWidget* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

 private:
  const AddressBook& book_;
  QListWidget* list_;
};

// Drives the address book from its controls: the tabs, choosing an entry
// (fills the partner ID, empties the code, never connects), "☆ Избранное",
// "Убрать из списка", and the entry of each successful connection. Changes
// are ignored while `busy` (a session runs or an account request is in
// flight). Failures are told in window-modal boxes: "Не удалось сохранить
// избранное." / "Не удалось сохранить список." (title "Solvanexus",
// warning), "Введите ID или локальный IP компьютера." (title "Избранное",
// information). Window thread.
class AddressBookPanel final : public QObject {
  Q_OBJECT

 public:
  // `internet` tells the connection mode.
  AddressBookPanel(AddressBook& book, AddressBookControls controls,
                   std::function<bool()> busy, std::function<bool()> internet,
                   QWidget* dialog_parent);

  void ShowTab(bool favourites);
  void ToggleFavorite();
  void RemoveSelectedEntry();
  void SelectAddressEntry();
  // The entry ("I:" + ID or "L:" + IP) of a connection that showed its
  // first update.
  void RememberSuccessfulPeer(const std::string& entry);
  // Refills the list with the active tab, keeping the selected entry.
  void FillAddressList();
  // LAN mode: the partner box lists the LAN history.
  void FillLanAddressBox();
  // Enabling after a state change (busy or not).
  void Refresh();

  // The selected shown entry, or "".
  std::string SelectedEntry() const;

 signals:
  // After each fill: whether the shown list is empty (the window then hides
  // the list and "Убрать из списка" and paints the empty-state card).
  void ListEmptyChanged(bool empty);
  void TabChanged(bool favourites);
  // An entry was chosen: the partner fields changed.
  void PartnerChosen();

 private:
  void Tell(bool warning, const char* title, const char* text);

  AddressBook& book_;
  AddressBookControls controls_;
  std::function<bool()> busy_;
  std::function<bool()> internet_;
  QWidget* dialog_parent_;
  bool filling_ = false;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_ADDRESS_BOOK_PANEL_H_
