/*
 * Shows an AddressBook's active list as cards in a QListWidget and connects the surrounding
 * buttons to it. AddressItemDelegate paints each item from the entry stored under Qt::UserRole and
 * sizes it to half the viewport width. AddressBookPanel refills the list from the book after each
 * tab switch or change and keeps the selection by entry text. Its filling_ flag stops the
 * selection signals fired by a refill from being taken as user choices. The busy and internet
 * callbacks are queried at each use, and the enabled state of the controls changes only when
 * Refresh runs.
 */
#include "ui/address_book_panel.h"

#include <QMessageBox>
#include <QPainter>

#include "net/access_code.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

const QColor kItemBorder(229, 234, 240);
const QColor kSelectedItemBorder(154, 191, 110);
const QColor kIconFill(241, 247, 232);

QString EntryOf(const QModelIndex& index) {
  return index.data(Qt::UserRole).toString();
}

// The address as shown: an Internet ID in groups of four, an IP unchanged.
QString ShownAddress(const std::string& entry) {
  // Entries reaching this point are already valid, so the first character and the text after the
  // two-character prefix exist.
  const std::string address = entry.substr(2);
  return QString::fromStdString(entry[0] == 'I' ? GroupForDisplay(address)
                                                : address);
}

// A small monitor on its stand, centred in `box`.
void PaintComputerGlyph(QPainter& painter, const QRectF& box) {
  // All points are offsets from the box centre: a 24 by 16 screen starting 11 px above the centre,
  // a neck below it, and a 14 px foot 11 px below the centre.
  const QPointF c = box.center();
  painter.setPen(QPen(ui_colour::kText, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(c.x() - 12, c.y() - 11, 24, 16), 2, 2);
  painter.drawLine(QPointF(c.x(), c.y() + 5), QPointF(c.x(), c.y() + 10));
  painter.drawLine(QPointF(c.x() - 7, c.y() + 11),
                   QPointF(c.x() + 7, c.y() + 11));
}

}  // namespace

AddressItemDelegate::AddressItemDelegate(const AddressBook& book,
                                         QListWidget* list)
    : QStyledItemDelegate(list), book_(book), list_(list) {}

QSize AddressItemDelegate::sizeHint(const QStyleOptionViewItem&,
                                    const QModelIndex&) const {
  // Half the viewport width gives two cards across; max keeps the width at least 1 before the
  // viewport has a size.
  return QSize(std::max(1, list_->viewport()->width() / 2), kItemHeight);
}

void AddressItemDelegate::paint(QPainter* painter,
                                const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const std::string entry = EntryOf(index).toStdString();
  // An invalid entry paints nothing, not even the background.
  if (!IsAddressEntry(entry)) return;
  const QRect item = option.rect;
  painter->save();
  painter->fillRect(item, ui_colour::kBackground);
  const bool selected = option.state & QStyle::State_Selected;
  // The card stops 12 px short on the right and 8 px short at the bottom, which leaves the gap
  // between neighbouring cards.
  PaintRoundRect(
      *painter,
      QRectF(item.left(), item.top(), item.width() - 12, item.height() - 8)
          .adjusted(0.5, 0.5, -0.5, -0.5),
      12, Qt::white, selected ? kSelectedItemBorder : kItemBorder);
  const QRectF icon(item.left() + 20, item.top() + 20, 50, 50);
  PaintRoundRect(*painter, icon.adjusted(0.5, 0.5, -0.5, -0.5), 12, kIconFill,
                 kIconFill);
  painter->setRenderHint(QPainter::Antialiasing);
  PaintComputerGlyph(*painter, icon);
  // Each text line is 30 px high and runs from x to right, both measured from the item's left
  // edge.
  const auto text = [&](int x, int top, int right, const QFont& font,
                        const QColor& colour, const QString& line,
                        Qt::Alignment align = Qt::AlignLeft) {
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(QRect(item.left() + x, item.top() + top, right - x, 30),
                      align | Qt::AlignVCenter, line);
  };
  // Example: a 300 px item gives width 288, so the title spans 84 to 248 and the star spans 253 to
  // 284.
  const int width = item.width() - 12;
  text(84, 20, width - 40, AppFont(20, true), ui_colour::kText,
       QStringLiteral("Компьютер"));
  // The star follows the book's favourites, so cards in the recent tab also show it and change
  // when ToggleFavorite succeeds.
  text(width - 35, 12, width - 4, AppFont(20, true), ui_colour::kSecondary,
       book_.IsFavorite(entry) ? QStringLiteral("★") : QStringLiteral("☆"));
  text(20, 82, width - 20, AppFont(20, true), ui_colour::kText,
       ShownAddress(entry));
  text(20, 116, width - 20, AppFont(16), ui_colour::kSecondary,
       entry[0] == 'I' ? QStringLiteral("Интернет")
                       : QStringLiteral("Локальная сеть"));
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(ui_colour::kText, 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // The dotted focus rectangle sits just inside the card outline.
    painter->drawRect(item.adjusted(3, 3, -16, -12));
  }
  painter->restore();
}

AddressBookPanel::AddressBookPanel(AddressBook& book,
                                   AddressBookControls controls,
                                   std::function<bool()> busy,
                                   std::function<bool()> internet,
                                   QWidget* dialog_parent)
    : QObject(dialog_parent),
      book_(book),
      controls_(controls),
      busy_(std::move(busy)),
      internet_(std::move(internet)),
      dialog_parent_(dialog_parent) {
  QListWidget* list = controls_.list;
  // The delegate is parented to the list, so it lives as long as the list does.
  list->setItemDelegate(new AddressItemDelegate(book_, list));
  // Items run down one column of two per view width, scrolling sideways.
  list->setFlow(QListView::TopToBottom);
  list->setWrapping(true);
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list, &QListWidget::itemSelectionChanged, this,
          &AddressBookPanel::SelectAddressEntry);
  connect(controls_.recent_tab, &QAbstractButton::clicked, this,
          [this] { ShowTab(false); });
  connect(controls_.favourites_tab, &QAbstractButton::clicked, this,
          [this] { ShowTab(true); });
  connect(controls_.favourite, &QAbstractButton::clicked, this,
          &AddressBookPanel::ToggleFavorite);
  connect(controls_.remove, &QAbstractButton::clicked, this,
          &AddressBookPanel::RemoveSelectedEntry);
  FillAddressList();
  Refresh();
}

void AddressBookPanel::Tell(bool warning, const char* title, const char* text) {
  // open() shows the box without blocking, and the box deletes itself when closed, so Tell returns
  // at once.
  auto* box =
      new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information,
                      QString::fromUtf8(title), QString::fromUtf8(text),
                      QMessageBox::Ok, dialog_parent_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

std::string AddressBookPanel::SelectedEntry() const {
  const QList<QListWidgetItem*> selected = controls_.list->selectedItems();
  // With no selection the result is an empty string, which every caller rejects through
  // IsAddressEntry.
  if (selected.isEmpty()) return {};
  return selected.front()->data(Qt::UserRole).toString().toStdString();
}

void AddressBookPanel::ShowTab(bool favourites) {
  book_.ShowTab(favourites);
  FillAddressList();
  emit TabChanged(favourites);
}

void AddressBookPanel::ToggleFavorite() {
  if (busy_()) return;
  // The favourite comes from the partner box's text, not from the selected card; in Internet mode
  // that text is upper-cased first.
  const std::string entry = CurrentPartnerEntry(
      controls_.partner_box->currentText().toStdString(), internet_());
  switch (book_.ToggleFavorite(entry)) {
    case AddressBook::Change::kInvalid:
      Tell(false, "Избранное", "Введите ID или локальный IP компьютера.");
      return;
    case AddressBook::Change::kSaveFailed:
      Tell(true, "Solvanexus", "Не удалось сохранить избранное.");
      return;
    case AddressBook::Change::kDone:
      FillAddressList();
      // The explicit repaint makes sure the star on each card is redrawn.
      controls_.list->viewport()->update();
      return;
  }
}

void AddressBookPanel::RemoveSelectedEntry() {
  if (busy_()) return;
  const std::string entry = SelectedEntry();
  // A removal needs a selected, valid card, so RemoveEntry can then only succeed or fail to save.
  if (!IsAddressEntry(entry)) return;
  if (book_.RemoveEntry(entry) == AddressBook::Change::kSaveFailed) {
    Tell(true, "Solvanexus", "Не удалось сохранить список.");
    return;
  }
  FillAddressList();
}

void AddressBookPanel::SelectAddressEntry() {
  // Skipped while FillAddressList clears and reselects items, and while the panel is busy.
  if (filling_ || busy_()) return;
  const std::string entry = SelectedEntry();
  // LAN cards are ignored. Only an Internet ID is copied into the partner box, in display
  // grouping, and any previous access code is cleared.
  if (!IsAddressEntry(entry) || entry[0] != 'I') return;
  controls_.partner_box->clear();
  controls_.partner_box->setEditText(
      QString::fromStdString(GroupForDisplay(entry.substr(2))));
  controls_.partner_code->clear();
  emit PartnerChosen();
  // code_focus may be null, in which case focus stays where it was.
  if (controls_.code_focus) controls_.code_focus->setFocus();
}

void AddressBookPanel::RememberSuccessfulPeer(const std::string& entry) {
  book_.RememberSuccessfulPeer(entry);
  FillAddressList();
  if (!entry.empty() && entry[0] == 'L') FillLanAddressBox();
}

void AddressBookPanel::FillAddressList() {
  QListWidget* list = controls_.list;
  // The selection is remembered by its entry text, because clear() deletes the items.
  const std::string selected = SelectedEntry();
  // The flag is set around the rebuild so that SelectAddressEntry ignores the selection signals
  // the rebuild fires.
  filling_ = true;
  list->setUpdatesEnabled(false);
  list->clear();
  for (const std::string& entry : book_.active()) {
    auto* item = new QListWidgetItem(list);
    item->setData(Qt::UserRole, QString::fromStdString(entry));
    item->setData(Qt::AccessibleTextRole, ShownAddress(entry));
    // Only the first item matching the old entry is reselected.
    if (entry == selected && list->selectedItems().isEmpty()) {
      item->setSelected(true);
    }
  }
  list->setUpdatesEnabled(true);
  filling_ = false;
  // The signal is emitted after every refill, whether or not the list's emptiness changed.
  emit ListEmptyChanged(list->count() == 0);
}

void AddressBookPanel::FillLanAddressBox() {
  // In Internet mode the partner box holds an ID, so the LAN history is not loaded into it.
  if (internet_()) return;
  QComboBox* box = controls_.partner_box;
  const QString text = box->currentText();
  box->clear();
  for (const std::string& address : book_.lan_history()) {
    box->addItem(QString::fromStdString(address));
  }
  // Text the user had in the box survives the refill; an empty box gets the first and newest
  // address.
  if (!text.isEmpty()) {
    box->setEditText(text);
  } else if (box->count() > 0) {
    box->setCurrentIndex(0);
  }
}

void AddressBookPanel::Refresh() {
  // The list and both buttons share one enabled state; the tab buttons are not touched here.
  const bool idle = !busy_();
  controls_.list->setEnabled(idle);
  controls_.favourite->setEnabled(idle);
  controls_.remove->setEnabled(idle);
}

}  // namespace solvanexus
