/*
 * Provides the file and clipboard exchange window and the controller that drives it.
 * ExchangeWindow only owns and lays out its widgets. ExchangeUi creates the window on first show,
 * wires each control to a handler and reads everything it displays from ExchangeControls::View().
 * Local folders are listed here directly, while remote folders are requested through the controls
 * and arrive later in the view, after which OnExchangeNotice refreshes. Each command goes through
 * Run, which checks the session and the permissions, turns any exception into the status line and
 * refreshes.
 */
#include "ui/exchange_window.h"

#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "exchange/path_policy.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

// Buttons are never auto-default, so Enter in a path field presses none of them; with tab_stop
// false a button takes focus only by click.
QPushButton* AddButton(QWidget* parent, const QString& text,
                       bool tab_stop = true) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);
  if (!tab_stop) button->setFocusPolicy(Qt::ClickFocus);
  return button;
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The separator a (possibly Windows) folder path uses.
char SeparatorOf(std::string_view folder) {
  // A backslash is used only when the path has backslashes and no forward slash. "C:\Games"
  // therefore gets a backslash, while "/home/a" and a mixed path get a forward slash.
  return folder.find('/') == std::string_view::npos &&
                 folder.find('\\') != std::string_view::npos
             ? '\\'
             : '/';
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  const char separator = SeparatorOf(folder);
  // A separator is added unless the folder already ends in one: "/home" and "a" give "/home/a",
  // and "C:\" and "a" give "C:\a". An empty folder gives "/" followed by the name.
  if (path.empty() || path.back() != separator) path += separator;
  return path + std::string(name);
}

// The parent of a folder named by either computer: "/" and "C:\" stay.
std::string ParentPath(std::string_view folder) {
  const char separator = SeparatorOf(folder);
  std::string path(folder);
  while (path.size() > 1 && path.back() == separator) path.pop_back();
  // Trailing separators are trimmed first, but a lone "/" is kept. So "C:\Games\" becomes
  // "C:\Games", and the cut at its last backslash leaves "C:".
  const size_t cut = path.rfind(separator);
  // When no separator is left, the trimmed folder is returned as it is.
  if (cut == std::string::npos) return path;
  std::string parent = path.substr(0, cut);
  // An empty parent ("/home" gives "") is the root, and a two-character drive such as "C:" is a
  // drive root. Both get the separator back, giving "/" and "C:\".
  if (parent.empty() || (parent.size() == 2 && parent[1] == ':')) {
    parent += separator;
  }
  return parent;
}

std::string DefaultFolder() {
  // getenv is passed as the lookup, so DefaultExchangeFolder reads the process environment.
  return DefaultExchangeFolder(
      [](const char* name) { return std::getenv(name); });
}

}  // namespace

// Folders get the "[Папка] " prefix. Files show their size in whole KB by integer division, so
// 1500 bytes shows "1 КБ" and anything under 1024 bytes shows "0 КБ".
QString ExchangeListLine(const FolderEntry& entry) {
  if (entry.is_folder) return "[Папка] " + FromUtf8(entry.name);
  return FromUtf8(entry.name) + "  — " + QString::number(entry.size / 1024) +
         " КБ";
}

ExchangeWindow::ExchangeWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      local_up(AddButton(this, "↑")),
      remote_up(AddButton(this, "↑")),
      local_path(new QLineEdit(this)),
      remote_path(new QLineEdit(this)),
      open_local(AddButton(this, "Открыть", false)),
      open_remote(AddButton(this, "Открыть", false)),
      local_list(new QListWidget(this)),
      remote_list(new QListWidget(this)),
      upload(AddButton(this, "Отправить →", false)),
      download(AddButton(this, "← Скачать", false)),
      cancel(AddButton(this, "Отменить", false)),
      clipboard_sync(
          new QCheckBox("Синхронизация текста Ctrl+C / Ctrl+V", this)),
      exchange_folder_button(AddButton(this, "Папка обмена…", false)),
      exchange_folder(new QLabel(this)),
      status(new QLabel(this)) {
  setObjectName("SolvanexusExchange");
  setWindowTitle("Solvanexus · Файлы и буфер обмена");
  setMinimumSize(840, 500);
  resize(1000, 620);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, ui_colour::kFlatPrimary);
  setPalette(palette);
  auto* here = new QLabel("Этот ПК", this);
  here->setGeometry(16, 12, 250, 24);
  auto* there = new QLabel("Удалённый ПК", this);
  there->setGeometry(500, 12, 250, 24);
  for (QListWidget* list : {local_list, remote_list}) {
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  exchange_folder_button->setToolTip(
      "Партнёр, к которому вы подключились, видит и меняет только эту папку");
  exchange_folder->setTextFormat(Qt::PlainText);
  // Geometry is set here once and again on every resize.
  LayOut();
}

void ExchangeWindow::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), QColor(245, 247, 247));
}

void ExchangeWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void ExchangeWindow::LayOut() {
  const int w = width(), h = height();
  // The two panes share the width minus 54 pixels of margins and gap. At the default width of
  // 1000, each pane is 473 pixels wide and the remote pane starts at x = 511.
  const int half = (w - 54) / 2;
  local_up->setGeometry(16, 42, 30, 28);
  local_path->setGeometry(50, 42, half - 114, 28);
  open_local->setGeometry(half - 60, 42, 76, 28);
  remote_up->setGeometry(half + 38, 42, 30, 28);
  remote_path->setGeometry(half + 72, 42, half - 114, 28);
  open_remote->setGeometry(w - 92, 42, 76, 28);
  // The lists leave 210 pixels below them for the button row, the clipboard row and the status
  // line.
  local_list->setGeometry(16, 80, half, h - 210);
  remote_list->setGeometry(half + 38, 80, half, h - 210);
  upload->setGeometry(16, h - 118, 160, 32);
  cancel->setGeometry(190, h - 118, 110, 32);
  download->setGeometry(half + 38, h - 118, 160, 32);
  clipboard_sync->setGeometry(16, h - 74, 400, 26);
  exchange_folder_button->setGeometry(430, h - 76, 150, 30);
  exchange_folder->setGeometry(590, h - 74, w - 606, 26);
  status->setGeometry(16, h - 40, w - 32, 32);
}

ExchangeUi::ExchangeUi(ExchangeControls& controls, ExchangeWindowHooks hooks,
                       WindowDialogs& dialogs)
    : controls_(controls), hooks_(std::move(hooks)), dialogs_(dialogs) {
  // Each tick lets the controls push the clipboard text. RefreshExchangeUi starts and stops the
  // poll together with the exchange.
  clipboard_poll_.setInterval(kClipboardPollMs);
  QObject::connect(&clipboard_poll_, &QTimer::timeout,
                   [this] { controls_.PushClipboardText(); });
}

// Deleting the window also drops the connections whose lambdas capture this, because Qt
// disconnects a sender when it is destroyed.
ExchangeUi::~ExchangeUi() { delete window_; }

void ExchangeUi::ShowExchangeWindow(bool show) {
  // While the exchange is disabled nothing opens, not even an empty window.
  if (!controls_.View().enabled) return;
  // The window is built and connected once; later calls reuse it and its connections.
  if (!window_) {
    window_ = new ExchangeWindow(hooks_.main_window);
    ExchangeWindow* w = window_;
    QObject::connect(w->local_up, &QPushButton::clicked, [this] { LocalUp(); });
    QObject::connect(w->remote_up, &QPushButton::clicked,
                     [this] { RemoteUp(); });
    QObject::connect(w->open_local, &QPushButton::clicked,
                     [this] { OpenLocal(); });
    QObject::connect(w->open_remote, &QPushButton::clicked,
                     [this] { OpenRemote(); });
    // The double-clicked item's row is also its index into the entries the list was filled from,
    // because RefreshExchangeUi adds one item per entry in order.
    QObject::connect(w->local_list, &QListWidget::itemDoubleClicked,
                     [this, w](QListWidgetItem* item) {
                       OpenLocalEntry(w->local_list->row(item));
                     });
    QObject::connect(w->remote_list, &QListWidget::itemDoubleClicked,
                     [this, w](QListWidgetItem* item) {
                       OpenRemoteEntry(w->remote_list->row(item));
                     });
    QObject::connect(w->upload, &QPushButton::clicked,
                     [this] { UploadSelected(); });
    QObject::connect(w->download, &QPushButton::clicked,
                     [this] { DownloadSelected(); });
    QObject::connect(w->cancel, &QPushButton::clicked,
                     [this] { CancelTransfer(); });
    QObject::connect(w->clipboard_sync, &QCheckBox::clicked,
                     [this](bool on) { ToggleClipboardSync(on); });
    QObject::connect(w->exchange_folder_button, &QPushButton::clicked,
                     [this] { ChooseExchangeFolder(); });
  }
  // The local folder is chosen only once. The default_local_folder hook, when set, replaces the
  // environment-based default.
  if (local_folder_.empty()) {
    local_folder_ = hooks_.default_local_folder ? hooks_.default_local_folder()
                                                : DefaultFolder();
  }
  // A failing local listing or remote request becomes the status line, and the window is still
  // refreshed and shown.
  try {
    local_entries_ = List(local_folder_);
    const ExchangeView view = controls_.View();
    // The remote folder is requested only when file exchange is permitted; its entries arrive
    // later through the view.
    if (view.permissions & kExchangeFiles) {
      controls_.RequestRemoteListing(view.remote_folder);
    }
  } catch (const std::exception& e) {
    controls_.SetStatus(e.what());
  }
  RefreshExchangeUi();
  if (show) {
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
}

void ExchangeUi::OnExchangeNotice() {
  // Every notice also offers the clipboard text to the controls before redrawing.
  controls_.PushClipboardText();
  RefreshExchangeUi();
}

void ExchangeUi::RefreshExchangeUi() {
  const ExchangeView view = controls_.View();
  if (hooks_.set_files_button_enabled) {
    hooks_.set_files_button_enabled(view.enabled);
  }
  // The clipboard poll runs exactly while the exchange is enabled.
  if (view.enabled && !clipboard_poll_.isActive()) clipboard_poll_.start();
  if (!view.enabled) clipboard_poll_.stop();
  // Each question id is asked once: asked_replace_ records it, so refreshes while the question is
  // still pending do not reopen the dialog.
  if (view.replace_question.id != 0 &&
      view.replace_question.id != asked_replace_) {
    AskReplace(view.replace_question);
    return;  // The answer brought its own refresh.
  }
  if (!window_) return;
  ExchangeWindow* w = window_;
  const bool transferring = view.outgoing.id != 0 || view.incoming.id != 0;
  // std::exchange stores the new flag and returns the old one. Relisting therefore happens only on
  // the refresh where a transfer has just ended (e.g. the outgoing id going from 7 to 0), and only
  // while the exchange is still enabled.
  if (std::exchange(transferring_, transferring) && !transferring &&
      view.enabled) {
    RelistAfterTransfer(view);
  }
  w->status->setText(FromUtf8(view.status));
  w->exchange_folder->setText("Папка обмена: " +
                              FromUtf8(view.exchange_folder));
  // Only a changed folder replaces the path fields, so a path being typed
  // survives the progress notices of a transfer.
  const QString local = FromUtf8(local_folder_);
  const QString remote = FromUtf8(view.remote_folder);
  if (w->local_path->property("shown").toString() != local) {
    w->local_path->setText(local);
    w->local_path->setProperty("shown", local);
  }
  if (w->remote_path->property("shown").toString() != remote) {
    w->remote_path->setText(remote);
    w->remote_path->setProperty("shown", remote);
  }
  // The signature covers both folders and every entry's size and name. The lists are rebuilt only
  // when it changes, which keeps the selection across refreshes that change nothing.
  std::string signature = local_folder_ + "|" + view.remote_folder;
  for (const std::vector<FolderEntry>* entries :
       {&std::as_const(local_entries_), &view.remote_entries}) {
    for (const FolderEntry& entry : *entries) {
      signature += std::to_string(entry.size) + entry.name;
    }
  }
  if (signature != signature_) {
    signature_ = std::move(signature);
    w->local_list->clear();
    for (const FolderEntry& entry : local_entries_) {
      w->local_list->addItem(ExchangeListLine(entry));
    }
    w->remote_list->clear();
    for (const FolderEntry& entry : view.remote_entries) {
      w->remote_list->addItem(ExchangeListLine(entry));
    }
  }
  // The checkbox can be used only while the exchange is enabled and clipboard permission is
  // granted. Its check state follows the view even while it is disabled.
  w->clipboard_sync->setEnabled(view.enabled &&
                                (view.permissions & kExchangeClipboard));
  w->clipboard_sync->setChecked(view.clipboard_sync);
}

// Every handler passes through here. It fails with a status line when the session has ended or,
// for file commands, when files are not permitted. Any error is prefixed with
// kExchangeCommandPrefix, and the refresh runs whether or not the command threw.
void ExchangeUi::Run(bool needs_files, const std::function<void()>& command) {
  try {
    const ExchangeView view = controls_.View();
    if (!view.enabled) throw std::runtime_error("Session ended");
    if (needs_files && !(view.permissions & kExchangeFiles)) {
      throw std::runtime_error("File transfer not permitted");
    }
    command();
  } catch (const std::exception& e) {
    controls_.SetStatus(std::string(kExchangeCommandPrefix) + e.what());
  }
  RefreshExchangeUi();
}

// The folder is listed before local_folder_ changes, so a listing that throws leaves both the
// folder and its entries as they were.
void ExchangeUi::ListLocal(std::string folder) {
  local_entries_ = List(folder);
  local_folder_ = std::move(folder);
}

std::vector<FolderEntry> ExchangeUi::List(std::string_view folder) const {
  // The list_folder hook, when set, replaces the file-system listing.
  return hooks_.list_folder ? hooks_.list_folder(folder) : ListFolder(folder);
}

void ExchangeUi::LocalUp() {
  // File permission is required even though this command reads only this computer.
  Run(true, [this] { ListLocal(ParentPath(local_folder_)); });
}

void ExchangeUi::RemoteUp() {
  Run(true, [this] {
    controls_.RequestRemoteListing(ParentPath(controls_.View().remote_folder));
  });
}

void ExchangeUi::OpenLocal() {
  Run(true, [this] {
    // The typed path must pass CheckTransferPath with kMustExist; a rejection throws and becomes
    // the status line.
    ListLocal(CheckTransferPath(window_->local_path->text().toStdString(),
                                PathMode::kMustExist));
  });
}

void ExchangeUi::OpenRemote() {
  Run(true, [this] {
    controls_.RequestRemoteListing(window_->remote_path->text().toStdString());
  });
}

void ExchangeUi::OpenLocalEntry(int row) {
  Run(true, [this, row] {
    // A stale row, such as -1 or one past the end after a relist, does nothing.
    if (row < 0 || row >= static_cast<int>(local_entries_.size())) return;
    const FolderEntry& entry = local_entries_[row];
    // Only folders open; double-clicking a file does nothing.
    if (entry.is_folder) ListLocal(JoinPath(local_folder_, entry.name));
  });
}

void ExchangeUi::OpenRemoteEntry(int row) {
  Run(true, [this, row] {
    // A fresh view is read, because the remote entries may have changed since the list was drawn.
    const ExchangeView view = controls_.View();
    if (row < 0 || row >= static_cast<int>(view.remote_entries.size())) return;
    const FolderEntry& entry = view.remote_entries[row];
    if (entry.is_folder) {
      controls_.RequestRemoteListing(JoinPath(view.remote_folder, entry.name));
    }
  });
}

void ExchangeUi::UploadSelected() {
  Run(true, [this] { Transfer(true); });
}

void ExchangeUi::DownloadSelected() {
  Run(true, [this] { Transfer(false); });
}

// Takes the current row of the source list, and the other side's current folder is the
// destination. A name already present there asks before replacing, and a "no" ends the command
// quietly, with no status.
void ExchangeUi::Transfer(bool upload) {
  const ExchangeView view = controls_.View();
  const std::vector<FolderEntry>& source_entries =
      upload ? local_entries_ : view.remote_entries;
  const std::vector<FolderEntry>& destination_entries =
      upload ? view.remote_entries : local_entries_;
  const int row =
      (upload ? window_->local_list : window_->remote_list)->currentRow();
  if (row < 0 || row >= static_cast<int>(source_entries.size()) ||
      source_entries[row].is_folder) {
    throw std::runtime_error("Select a file");
  }
  const std::string name = source_entries[row].name;
  const std::string source =
      JoinPath(upload ? local_folder_ : view.remote_folder, name);
  const std::string destination = upload ? view.remote_folder : local_folder_;
  bool replace = false;
  for (const FolderEntry& entry : destination_entries) {
    // Names are compared without case, so "Save.DAT" and "save.dat" count as the same file.
    if (FromUtf8(entry.name).compare(FromUtf8(name), Qt::CaseInsensitive) ==
        0) {
      if (!dialogs_.Ask(window_, "Подтверждение замены",
                        "Заменить существующий файл в папке назначения?",
                        false)) {
        return;
      }
      // The question waited for the user, so the session and file permission are checked again
      // before continuing.
      const ExchangeView now = controls_.View();
      if (!now.enabled || !(now.permissions & kExchangeFiles)) {
        throw std::runtime_error("Session ended");
      }
      replace = true;
      break;
    }
  }
  // This check also runs after the question, so a transfer that started while the dialog was open
  // is not overlapped.
  if (controls_.View().busy()) {
    throw std::runtime_error("Another transfer is active");
  }
  if (upload) {
    controls_.Upload(source, destination, replace);
  } else {
    controls_.Download(source, destination, replace);
  }
}

void ExchangeUi::CancelTransfer() {
  Run(true, [this] { controls_.Cancel(); });
}

void ExchangeUi::RelistAfterTransfer(const ExchangeView& view) {
  // A listing that fails now only keeps the old one; the status line keeps
  // the transfer's outcome.
  try {
    local_entries_ = List(local_folder_);
  } catch (const std::exception&) {
  }
  if (view.permissions & kExchangeFiles) {
    try {
      controls_.RequestRemoteListing(view.remote_folder);
    } catch (const std::exception&) {
    }
  }
}

void ExchangeUi::AskReplace(const ExchangeView::ReplaceQuestion& question) {
  asked_replace_ = question.id;
  // The dialog belongs to the exchange window only while that window is visible; otherwise it
  // belongs to the main window, so the question is seen even when the exchange window is hidden or
  // was never created.
  QWidget* parent = window_ && window_->isVisible()
                        ? static_cast<QWidget*>(window_)
                        : hooks_.main_window;
  const bool yes =
      dialogs_.Ask(parent, "Подтверждение замены",
                   "Заменить файл «" + FromUtf8(question.name) + "» в папке «" +
                       FromUtf8(question.folder) + "» файлом партнёра?",
                   false);
  // The answer carries the question's id, so it is matched to the question that was asked.
  controls_.AnswerReplace(question.id, yes);
  RefreshExchangeUi();
}

void ExchangeUi::ChooseExchangeFolder() {
  // Run(false): changing the folder needs only a live session, not file permission.
  Run(false, [this] {
    const QString chosen = dialogs_.AskFolder(
        window_, "Папка обмена", FromUtf8(controls_.View().exchange_folder));
    // An empty result means the folder dialog was cancelled, and the folder stays as it was.
    if (!chosen.isEmpty()) controls_.SetExchangeFolder(chosen.toStdString());
  });
}

void ExchangeUi::ToggleClipboardSync(bool on) {
  // Also needs only a live session; without clipboard permission the checkbox itself is disabled.
  Run(false, [this, on] { controls_.SetClipboardSync(on); });
}

}  // namespace solvanexus
