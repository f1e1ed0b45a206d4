#ifndef SOLVANEXUS_UI_EXCHANGE_WINDOW_H_
#define SOLVANEXUS_UI_EXCHANGE_WINDOW_H_

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "ui/window_dialogs.h"

namespace solvanexus {

// What the exchange window drives: the session's exchange engine
// (EngineExchangeControls), or a test's stand-in. Window thread only; the
// commands throw the engine's messages.
class ExchangeControls {
 public:
  virtual ~ExchangeControls() = default;
  virtual ExchangeView View() const = 0;
  virtual void RequestRemoteListing(std::string_view folder) = 0;
  virtual void Upload(std::string_view file, std::string_view remote_folder,
                      bool replace) = 0;
  virtual void Download(std::string_view remote_file,
                        std::string_view local_folder, bool replace) = 0;
  virtual void Cancel() = 0;
  virtual void SetClipboardSync(bool on) = 0;
  virtual void SetStatus(std::string_view text) = 0;
  virtual void PushClipboardText() = 0;
  virtual void AnswerReplace(uint64_t id, bool replace) = 0;
  virtual void SetExchangeFolder(std::string_view folder) = 0;
};

// The engine behind the window.
class EngineExchangeControls final : public ExchangeControls {
 public:
  explicit EngineExchangeControls(ExchangeEngine& engine) : engine_(engine) {}
  ExchangeView View() const override { return engine_.View(); }
  void RequestRemoteListing(std::string_view folder) override {
    engine_.RequestRemoteListing(folder);
  }
  void Upload(std::string_view file, std::string_view remote_folder,
              bool replace) override {
    engine_.Upload(file, remote_folder, replace);
  }
  void Download(std::string_view remote_file, std::string_view local_folder,
                bool replace) override {
    engine_.Download(remote_file, local_folder, replace);
  }
  void Cancel() override { engine_.Cancel(); }
  void SetClipboardSync(bool on) override { engine_.SetClipboardSync(on); }
  void SetStatus(std::string_view text) override {
    engine_.SetExchangeStatus(text);
  }
  void PushClipboardText() override { engine_.PushClipboardText(); }
  void AnswerReplace(uint64_t id, bool replace) override {
    engine_.AnswerReplace(id, replace);
  }
  void SetExchangeFolder(std::string_view folder) override {
    engine_.SetExchangeFolder(folder);
  }

 private:
  ExchangeEngine& engine_;
};

// The two-pane exchange window ("SolvanexusExchange", "Solvanexus · Файлы
// и буфер обмена"): this computer's folder on the left, the partner's on
// the right, upload, download and cancel, the clipboard sync check box, the
// exchange folder and the status line. Closing hides it.
class ExchangeWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit ExchangeWindow(QWidget* owner);

  QPushButton* local_up;
  QPushButton* remote_up;
  QLineEdit* local_path;
  QLineEdit* remote_path;
  QPushButton* open_local;
  QPushButton* open_remote;
  QListWidget* local_list;
  QListWidget* remote_list;
  QPushButton* upload;
  QPushButton* download;
  QPushButton* cancel;
  QCheckBox* clipboard_sync;
  // "Папка обмена": what the partner of a Viewer may reach.
  QPushButton* exchange_folder_button;
  QLabel* exchange_folder;
  QLabel* status;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();
};

// What the exchange window needs from the main window.
struct ExchangeWindowHooks {
  QWidget* main_window = nullptr;
  // The main window's files button follows the exchange.
  std::function<void(bool enabled)> set_files_button_enabled;
  // The local folder opened first (default: the exchange's default folder).
  std::function<std::string()> default_local_folder;
  // Lists a local folder (default: ListFolder).
  std::function<std::vector<FolderEntry>(std::string_view)> list_folder;
};

// The exchange's window side on the window thread: the window made on first
// use, its commands, the refresh on every exchange notice, and the 100 ms
// clipboard poll while the exchange is enabled. A failed command shows
// "Обмен: " + its message in the status line.
class ExchangeUi {
 public:
  static constexpr int kClipboardPollMs = 100;

  ExchangeUi(ExchangeControls& controls, ExchangeWindowHooks hooks,
             WindowDialogs& dialogs = StandardDialogs());
  ~ExchangeUi();
  ExchangeUi(const ExchangeUi&) = delete;
  ExchangeUi& operator=(const ExchangeUi&) = delete;

  // The files command; nothing while the exchange is disabled. Lists the
  // local folder (the default one at first) and asks for the partner's.
  void ShowExchangeWindow(bool show);
  // The exchange notice: first the clipboard's turn (text received from
  // the partner is applied there), then RefreshExchangeUi.
  void OnExchangeNotice();
  // Files button, clipboard poll, status, paths,
  // lists (refilled only when they changed) and the check box.
  void RefreshExchangeUi();

  // The window's commands.
  void LocalUp();
  void RemoteUp();
  void OpenLocal();
  void OpenRemote();
  void OpenLocalEntry(int row);
  void OpenRemoteEntry(int row);
  void UploadSelected();
  void DownloadSelected();
  void CancelTransfer();
  void ToggleClipboardSync(bool on);
  // "Папка обмена…": a folder picker; the chosen folder becomes the
  // exchange folder.
  void ChooseExchangeFolder();

  ExchangeWindow* window() const { return window_; }
  const std::string& local_folder() const { return local_folder_; }
  bool polling_clipboard() const { return clipboard_poll_.isActive(); }

 private:
  // Runs `command` under the session checks, showing a failure.
  void Run(bool needs_files, const std::function<void()>& command);
  std::vector<FolderEntry> List(std::string_view folder) const;
  void ListLocal(std::string folder);
  void Transfer(bool upload);
  // Both folders again once a transfer ended, so a new or replaced file
  // shows on either side.
  void RelistAfterTransfer(const ExchangeView& view);
  // Asks the local user whether the partner may replace a file here
  // ("Заменить файл «name» в папке «folder»?", No by default) and passes
  // the answer on; each question once.
  void AskReplace(const ExchangeView::ReplaceQuestion& question);

  ExchangeControls& controls_;
  const ExchangeWindowHooks hooks_;
  WindowDialogs& dialogs_;
  QPointer<ExchangeWindow> window_;
  QTimer clipboard_poll_;
  std::string local_folder_;
  std::vector<FolderEntry> local_entries_;
  std::string signature_;
  uint64_t asked_replace_ = 0;  // The question on screen or answered last.
  bool transferring_ = false;   // A transfer ran at the last refresh.
};

// "[Папка] name" for a folder; "name  — KiB КБ" for a file.
QString ExchangeListLine(const FolderEntry& entry);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_EXCHANGE_WINDOW_H_
