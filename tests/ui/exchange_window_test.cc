/*
 * Drives the exchange window through ExchangeUi against a recording FakeExchange and FakeDialogs,
 * checking both what the user sees and which commands reach the exchange. The window learns about
 * the exchange only through View(), so each test edits `exchange.view` and then calls
 * RefreshExchangeUi() or one of the ui's actions to make the window read it again. Commands come
 * back as short strings in `calls`, so a test can compare whole sequences. Dialog answers must be
 * queued in `dialogs.answers` or `dialogs.folders` before the action that asks; an empty queue
 * answers No or Cancel.
 */
#include "ui/exchange_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <stdexcept>

#include "fake_dialogs.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::FakeDialogs;

// The exchange as the window sees it, with every command recorded.
class FakeExchange final : public ExchangeControls {
 public:
  // Returns `view` by value, so a change the test makes shows up only on the window's next read.
  ExchangeView View() const override { return view; }
  // An empty folder is recorded as "list ", which is what the first opening sends when it asks for
  // the partner's default folder.
  void RequestRemoteListing(std::string_view folder) override {
    calls.push_back("list " + std::string(folder));
  }
  // Recorded as "upload FILE > FOLDER", with " replace" appended only when replacing.
  void Upload(std::string_view file, std::string_view remote_folder,
              bool replace) override {
    calls.push_back("upload " + std::string(file) + " > " +
                    std::string(remote_folder) + (replace ? " replace" : ""));
  }
  void Download(std::string_view remote_file, std::string_view local_folder,
                bool replace) override {
    calls.push_back("download " + std::string(remote_file) + " > " +
                    std::string(local_folder) + (replace ? " replace" : ""));
  }
  void Cancel() override { calls.push_back("cancel"); }
  // Also updates `view`, so after a click the check box re-reads the state it just set.
  void SetClipboardSync(bool on) override {
    view.clipboard_sync = on;
    calls.push_back(on ? "sync on" : "sync off");
  }
  void SetStatus(std::string_view text) override { view.status = text; }
  // Only counted and never recorded in `calls`, so clipboard polling cannot disturb the command
  // sequences the tests compare.
  void PushClipboardText() override { ++clipboard_pushes; }
  // Clearing the question means a later refresh does not ask the user a second time.
  void AnswerReplace(uint64_t id, bool replace) override {
    calls.push_back("answer " + std::to_string(id) +
                    (replace ? " yes" : " no"));
    view.replace_question = {};
  }
  void SetExchangeFolder(std::string_view folder) override {
    // Folders that start with "/missing" throw, so ChoosesTheExchangeFolder can check that the
    // exception message reaches the status line.
    if (folder.starts_with("/missing"))
      throw std::runtime_error("Path not found");
    // The view and the record change only after the check has passed, so a refused folder leaves
    // both untouched.
    view.exchange_folder = folder;
    calls.push_back("folder " + std::string(folder));
  }

  ExchangeView view;
  std::vector<std::string> calls;
  int clipboard_pushes = 0;
};

// The temporary stream is closed at the end of the statement, so the file has its full size before
// the next line runs.
void WriteFile(const QString& path, size_t size) {
  std::ofstream(path.toStdString()) << std::string(size, 'x');
}

// A local folder with a subfolder and two files, an enabled exchange with
// both permissions, and the window opened.
struct ExchangeFixture {
  ExchangeFixture() {
    local = folder.path().toStdString();
    QDir(folder.path()).mkdir("docs");
    // The expected list texts match whole kilobytes rounded down: 2050 bytes shows as 2, 5000 as 4
    // and 10 as 0.
    WriteFile(folder.filePath("report.txt"), 2050);
    WriteFile(folder.filePath("docs/inner.bin"), 10);
    exchange.view.enabled = true;
    exchange.view.permissions = kExchangeFiles | kExchangeClipboard;
    exchange.view.clipboard_sync = true;
    ExchangeWindowHooks hooks;
    hooks.main_window = &main;
    // Records the last enabled state the ui asked for the main window's files button.
    hooks.set_files_button_enabled = [this](bool on) { files_button = on; };
    hooks.default_local_folder = [this] { return local; };
    // Built last, after the view and hooks are ready, because opening the window reads both.
    ui = std::make_unique<ExchangeUi>(exchange, hooks, dialogs);
  }

  // The partner answers a listing.
  void RemoteLists(std::string remote_folder,
                   std::vector<FolderEntry> entries) {
    // Mimics the partner's reply to a listing request: the view is filled first, and then the
    // window is refreshed to read it.
    exchange.view.remote_folder = std::move(remote_folder);
    exchange.view.remote_entries = std::move(entries);
    ui->RefreshExchangeUi();
  }

  // Reads the opened window's label, so it is valid only after ShowExchangeWindow has created a
  // window.
  QString Status() const { return ui->window()->status->text(); }

  QTemporaryDir folder;
  std::string local;
  QWidget main;
  FakeExchange exchange;
  FakeDialogs dialogs;
  bool files_button = false;
  // Declared last so that it is destroyed first, while the exchange, dialogs and main widget it
  // refers to still exist.
  std::unique_ptr<ExchangeUi> ui;
};

class ExchangeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void OpensOnlyWhileEnabled() {
    ExchangeFixture f;
    // With the exchange disabled, opening creates no window, and a refresh leaves the files button
    // off and the clipboard unpolled.
    f.exchange.view.enabled = false;
    f.ui->ShowExchangeWindow(true);
    QVERIFY(f.ui->window() == nullptr);
    f.ui->RefreshExchangeUi();
    QVERIFY(!f.files_button);
    QVERIFY(!f.ui->polling_clipboard());
  }

  // The first opening lists the local default folder and asks for the
  // partner's default one; its answer fills the right-hand list.
  void ShowsBothComputers() {
    ExchangeFixture f;
    f.ui->ShowExchangeWindow(true);
    ExchangeWindow* w = f.ui->window();
    QVERIFY(w != nullptr);
    QCOMPARE(w->objectName(), QString("SolvanexusExchange"));
    QCOMPARE(w->windowTitle(), QString("Solvanexus · Файлы и буфер обмена"));
    QVERIFY(f.files_button);
    QVERIFY(f.ui->polling_clipboard());
    // The only call is the listing request for the partner's default folder; the local side is
    // read straight from disk.
    QCOMPARE(f.exchange.calls, std::vector<std::string>{"list "});
    QCOMPARE(w->local_path->text(), QString::fromStdString(f.local));
    // The folder comes before the file; folders are marked "[Папка]" and files show their size.
    QCOMPARE(w->local_list->count(), 2);
    QCOMPARE(w->local_list->item(0)->text(), QString("[Папка] docs"));
    QCOMPARE(w->local_list->item(1)->text(), QString("report.txt  — 2 КБ"));
    QCOMPARE(f.Status(),
             QString("Файлы до 2 ГБ. Двойной щелчок открывает папку."));

    f.RemoteLists("C:\\Users\\club\\Downloads",
                  {{"Фото", true, 0}, {"Report.TXT", false, 5000}});
    QCOMPARE(w->remote_path->text(), QString("C:\\Users\\club\\Downloads"));
    QCOMPARE(w->remote_list->item(0)->text(), QString("[Папка] Фото"));
    QCOMPARE(w->remote_list->item(1)->text(), QString("Report.TXT  — 4 КБ"));
    QVERIFY(w->clipboard_sync->isEnabled());
    QVERIFY(w->clipboard_sync->isChecked());

    // These layout positions are exact for a 1000×620 window. For example, the status line spans
    // 16 to 984 (width 968) at y 580, so any margin change must update them.
    w->resize(1000, 620);
    QCOMPARE(w->local_path->geometry(), QRect(50, 42, 359, 28));
    QCOMPARE(w->remote_list->geometry(), QRect(511, 80, 473, 410));
    QCOMPARE(w->download->geometry(), QRect(511, 502, 160, 32));
    QCOMPARE(w->status->geometry(), QRect(16, 580, 968, 32));
    testing::SavePicture(w, "exchange");
  }

  // Folders open on double-click, and up goes back, on both sides.
  void BrowsesFolders() {
    ExchangeFixture f;
    f.ui->ShowExchangeWindow(false);
    f.RemoteLists("C:\\Users", {{"club", true, 0}});
    // Row 0 is the "docs" folder; row 1 (report.txt) is a file, and opening it leaves the folder
    // unchanged.
    f.ui->OpenLocalEntry(0);
    QCOMPARE(f.ui->local_folder(), f.local + "/docs");
    QCOMPARE(f.ui->window()->local_list->item(0)->text(),
             QString("inner.bin  — 0 КБ"));
    f.ui->LocalUp();
    QCOMPARE(f.ui->local_folder(), f.local);
    f.ui->OpenLocalEntry(1);  // A file: nothing happens.
    QCOMPARE(f.ui->local_folder(), f.local);
    f.ui->OpenRemoteEntry(0);
    // Up is taken from the folder the partner last reported, C:\Users, not from the folder just
    // requested, which gives "list C:\".
    f.ui->RemoteUp();
    f.ui->window()->remote_path->setText("D:\\Games");
    f.ui->OpenRemote();
    QCOMPARE(f.exchange.calls,
             (std::vector<std::string>{"list ", "list C:\\Users\\club",
                                       "list C:\\", "list D:\\Games"}));
    // A path containing ".." is refused, and the error text goes to the status line with the
    // "Обмен: " prefix.
    f.ui->window()->local_path->setText(f.folder.filePath("docs/../docs"));
    f.ui->OpenLocal();
    QCOMPARE(f.Status(), QString("Обмен: Invalid path component"));
    // A trailing slash is accepted, and the folder comes out without it.
    f.ui->window()->local_path->setText(f.folder.filePath("docs/"));
    f.ui->OpenLocal();
    QCOMPARE(f.ui->local_folder(), f.local + "/docs");
  }

  // Upload and download of the selected file, the replace question, and
  // the refusals.
  void TransfersTheSelectedFile() {
    ExchangeFixture f;
    f.ui->ShowExchangeWindow(false);
    f.RemoteLists("C:\\In", {{"sub", true, 0}, {"Report.TXT", false, 10}});
    ExchangeWindow* w = f.ui->window();
    f.exchange.calls.clear();

    // Row 0 is the "sub" folder, so the download is refused before any question is asked.
    w->remote_list->setCurrentRow(0);
    f.ui->DownloadSelected();
    QCOMPARE(f.Status(), QString("Обмен: Select a file"));

    w->remote_list->setCurrentRow(1);
    // Report.TXT counts as matching the local report.txt, so the user is asked; the empty answer
    // queue means No, and nothing is sent.
    f.ui->DownloadSelected();  // report.txt is here: answered No.
    QCOMPARE(f.dialogs.asked.size(), size_t{1});
    QCOMPARE(f.dialogs.asked[0].title, QString("Подтверждение замены"));
    QCOMPARE(f.dialogs.asked[0].text,
             QString("Заменить существующий файл в папке назначения?"));
    QVERIFY(!f.dialogs.asked_yes_default[0]);
    QVERIFY(f.exchange.calls.empty());
    f.dialogs.answers = {true};
    f.ui->DownloadSelected();
    QCOMPARE(f.exchange.calls,
             std::vector<std::string>{"download C:\\In\\Report.TXT > " +
                                      f.local + " replace"});

    // report.txt meets Report.TXT on the partner's side too.
    f.exchange.view.pending_request = 7;
    // Row 1 on the local side is report.txt, because "docs" sorts first.
    w->local_list->setCurrentRow(1);
    f.dialogs.answers = {true, true};
    f.ui->UploadSelected();
    // A pending request refuses the upload, so no upload is recorded.
    QCOMPARE(f.Status(), QString("Обмен: Another transfer is active"));
    f.exchange.view.pending_request = 0;
    f.ui->UploadSelected();
    QCOMPARE(f.exchange.calls.back(),
             "upload " + f.local + "/report.txt > C:\\In replace");

    // The session ends while the replace question is on screen.
    w->remote_list->setCurrentRow(1);
    f.dialogs.answers = {true};
    // Ends the session while the question is open. The expected "Session ended" and the empty
    // calls show that the ui checks the view again after the dialog returns.
    f.dialogs.on_ask = [&] { f.exchange.view.enabled = false; };
    f.exchange.calls.clear();
    f.ui->DownloadSelected();
    QCOMPARE(f.Status(), QString("Обмен: Session ended"));
    QVERIFY(f.exchange.calls.empty());
    f.exchange.view.enabled = true;
    w->cancel->click();
    QCOMPARE(f.exchange.calls, std::vector<std::string>{"cancel"});
  }

  // When a transfer ends both folders are listed again: the new file
  // shows on this side, and the partner is asked for its folder.
  void ListsAgainAfterATransfer() {
    ExchangeFixture f;
    f.ui->ShowExchangeWindow(false);
    f.RemoteLists("C:\\In", {});
    f.exchange.calls.clear();
    // While an incoming transfer is in the view, a refresh requests no listing.
    f.exchange.view.incoming = {3, "new.bin", 10, 0};
    f.ui->RefreshExchangeUi();
    QVERIFY(f.exchange.calls.empty());
    WriteFile(f.folder.filePath("new.bin"), 10);
    f.exchange.view.incoming = {};
    // Once the transfer clears, the ui lists again both the last remote folder and the local
    // folder, which now holds docs, new.bin and report.txt.
    f.ui->RefreshExchangeUi();
    QCOMPARE(f.exchange.calls, std::vector<std::string>{"list C:\\In"});
    QCOMPARE(f.ui->window()->local_list->count(), 3);
    f.ui->RefreshExchangeUi();  // Only once.
    QCOMPARE(f.exchange.calls.size(), size_t{1});
  }

  // The partner asks to replace a file here: this computer's user is
  // asked once, No by default, and the answer goes to the engine.
  void AsksBeforeThePartnerReplaces() {
    ExchangeFixture f;
    f.ui->ShowExchangeWindow(false);
    f.exchange.calls.clear();
    f.exchange.view.replace_question = {31, "/home/club/Загрузки/", "a.txt"};
    f.dialogs.answers = {true};
    // Refreshes again while the question is on screen. The single question and single answer that
    // follow show that this nested refresh does not ask again.
    f.dialogs.on_ask = [&] {
      f.ui->RefreshExchangeUi();
    };  // Notices meanwhile.
    f.ui->OnExchangeNotice();
    QCOMPARE(f.dialogs.asked.size(), size_t{1});
    QCOMPARE(f.dialogs.asked[0].title, QString("Подтверждение замены"));
    QCOMPARE(f.dialogs.asked[0].text,
             QString("Заменить файл «a.txt» в папке «/home/club/Загрузки/» "
                     "файлом партнёра?"));
    QVERIFY(!f.dialogs.asked_yes_default[0]);
    QCOMPARE(f.exchange.calls, std::vector<std::string>{"answer 31 yes"});
    // Without a window open the main window asks; no answer is No.
    f.ui->window()->hide();
    f.exchange.view.replace_question = {32, "/x/", "b"};
    f.ui->RefreshExchangeUi();
    QCOMPARE(f.exchange.calls.back(), std::string("answer 32 no"));
  }

  // The standard question box as the user sees it; Yes replaces.
  void StandardReplaceQuestion() {
    ExchangeFixture f;
    ExchangeWindowHooks hooks;
    hooks.main_window = &f.main;
    hooks.default_local_folder = [&f] { return f.local; };
    // Uses the real message boxes; no files-button hook is given here.
    ExchangeUi ui(f.exchange, hooks, StandardDialogs());
    ui.ShowExchangeWindow(true);
    QString text;
    QTimer answer;
    // Polls every 10 ms for the modal box. The box runs its own event loop inside
    // RefreshExchangeUi, so the timer must be started before that call or nothing would ever click
    // Yes.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      answer.stop();
      text = box->text();
      // The picture folder here comes from the compile-time SX_UI_PICTURES, not from the
      // environment variable that SavePicture reads.
      QDir().mkpath(SX_UI_PICTURES);
      box->grab().save(QString(SX_UI_PICTURES) + "/exchange-replace.png");
      box->button(QMessageBox::Yes)->click();
    });
    answer.start(10);
    f.exchange.calls.clear();
    f.exchange.view.replace_question = {5, "/home/club/Загрузки/", "a.txt"};
    ui.RefreshExchangeUi();
    QCOMPARE(text, QString("Заменить файл «a.txt» в папке "
                           "«/home/club/Загрузки/» файлом партнёра?"));
    QCOMPARE(f.exchange.calls, std::vector<std::string>{"answer 5 yes"});
  }

  // "Папка обмена…" picks the folder the partner of a Viewer may reach.
  void ChoosesTheExchangeFolder() {
    ExchangeFixture f;
    f.exchange.view.exchange_folder = "/home/club/Downloads";
    f.ui->ShowExchangeWindow(false);
    ExchangeWindow* w = f.ui->window();
    QCOMPARE(w->exchange_folder->text(),
             QString("Папка обмена: /home/club/Downloads"));
    // The queued folder is this test's local folder; the question's start path is the current
    // exchange folder.
    f.dialogs.folders = {QString::fromStdString(f.local)};
    w->exchange_folder_button->click();
    QCOMPARE(f.dialogs.folder_questions,
             std::vector<QString>{"Папка обмена|/home/club/Downloads"});
    QCOMPARE(f.exchange.calls.back(), "folder " + f.local);
    QCOMPARE(w->exchange_folder->text(),
             "Папка обмена: " + QString::fromStdString(f.local));
    // The queue is now empty, so AskFolder returns an empty string, which is treated as cancelled.
    w->exchange_folder_button->click();  // Cancelled: nothing changes.
    QCOMPARE(f.exchange.calls.back(), "folder " + f.local);
    f.dialogs.folders = {"/missing"};
    w->exchange_folder_button->click();
    QCOMPARE(f.Status(), QString("Обмен: Path not found"));
    w->resize(1000, 620);
    QCOMPARE(w->exchange_folder_button->geometry(), QRect(430, 544, 150, 30));
    testing::SavePicture(w, "exchange-folder");
  }

  // Without the files permission only the check box works; after the
  // session ends every command says so.
  void PermissionAndSessionRules() {
    ExchangeFixture f;
    f.exchange.view.permissions = kExchangeClipboard;
    f.ui->ShowExchangeWindow(false);
    // Only the clipboard permission is granted, so opening the window sends no listing request.
    QVERIFY(f.exchange.calls.empty());  // No listing without files.
    ExchangeWindow* w = f.ui->window();
    for (QPushButton* button :
         {w->local_up, w->remote_up, w->open_local, w->open_remote, w->upload,
          w->download, w->cancel}) {
      // The view's status is cleared before each click, so each comparison depends on that button
      // alone.
      f.exchange.view.status = "";
      button->click();
      QCOMPARE(f.Status(), QString("Обмен: File transfer not permitted"));
    }
    w->clipboard_sync->click();
    QCOMPARE(f.exchange.calls, std::vector<std::string>{"sync off"});
    QVERIFY(!w->clipboard_sync->isChecked());

    // With the files permission only, the clipboard check box is disabled.
    f.exchange.view.permissions = kExchangeFiles;
    f.ui->RefreshExchangeUi();
    QVERIFY(!w->clipboard_sync->isEnabled());

    f.exchange.view.enabled = false;
    // The ended status shows as its user text; the files button turns off and clipboard polling
    // stops, but the window stays open, and further clicks report the ended session.
    f.exchange.view.status = kExchangeEndedStatus;
    f.ui->RefreshExchangeUi();
    QCOMPARE(f.Status(), QString("Обмен недоступен: сеанс завершён."));
    QVERIFY(!f.files_button);
    QVERIFY(!f.ui->polling_clipboard());
    w->download->click();
    QCOMPARE(f.Status(), QString("Обмен: Session ended"));
  }
};

}  // namespace
}  // namespace solvanexus

// The .moc include that follows is required because the Q_OBJECT test class is declared in this
// source file.
SX_UI_TEST_MAIN(solvanexus::ExchangeWindowTest, "exchange_window_test");
#include "exchange_window_test.moc"
