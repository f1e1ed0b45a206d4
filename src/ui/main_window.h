#ifndef SOLVANEXUS_UI_MAIN_WINDOW_H_
#define SOLVANEXUS_UI_MAIN_WINDOW_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/safety_hotkey.h"
#include "session/session_request.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/viewer_session.h"
#include "ui/dash_button.h"
#include "ui/dashboard_layout.h"
#include "ui/window_notifier.h"

namespace solvanexus {

class ApprovalQuestions;
class TrayIcon;

// Runs one session on its session thread (Host or Viewer, as the request
// says), reporting through `notifier`. The desktop program's runner drives
// the real screen and relay; tests pass their own.
using SessionRunner = std::function<void(
    SessionRequest& request, SessionState& state, SessionNotifier* notifier)>;

// What the club service's directory last said of this computer's public
// ID: no answer yet, known (the ID reaches this computer), or the service
// could not be reached or did not confirm it.
enum class PublicRouteState { kChecking, kConfirmed, kUnavailable };

// The windows and views other parts of the program plug into the main
// window. Every member is optional; an empty one does nothing.
struct MainWindowParts {
  std::function<void()> open_chat;         // "Чат"
  std::function<void()> open_exchange;     // "Файлы / текст"
  std::function<void()> open_diagnostics;  // "Диагностика · F9", F9
  std::function<void()> open_local_users;  // "Права доступа", modal
  std::function<void()> open_enrollment;   // "ПК клуба"
  // Asked by "Предоставить доступ" / "Подключиться" (host true / false):
  // true starts the connection at once; false leaves it to the part (the
  // club account checks the sign-in first and calls StartConnection).
  std::function<bool(bool host)> connection_gate;
  std::function<void()> hide_chat;         // hiding to the tray
  std::function<void()> device_heartbeat;  // every 15 s (club computer)
  // Keys that go to the partner while a Viewer session shows its screen
  // and the main window has the focus; true when taken.
  std::function<bool(QKeyEvent*)> remote_key;
  // Releases every remote key and button (focus loss, tray, settings).
  std::function<void()> release_remote_input;
};

// The main window ("SolvanexusSupport"): the dashboard with this computer's
// ID and code, the partner's ID and code, the address book or the settings
// block and the status strip; the account page; the top bar and view area
// of an active view (Viewer session, Host session, local preview). It owns
// the session thread, receives every session notice on the window thread,
// applies the enabling rules after each state change and paints the pages
// itself. Window thread only, except the members documented otherwise.
//
// Hook points for the other parts of the desktop program:
// - The ID and code inputs: the owner controls (`own_id_edit`,
//   `own_code_edit`, `partner_id_box`, `partner_code_edit`) hold the
//   values; `SetBlockRow` puts a row of block edits in the owner's place.
// - The account page: `SetAccountPage` puts the page's widget into the
//   account card; `SetAccountState` reports sign-in state; the sign-out
//   button emits `SignOutRequested`.
// - The view: `SetViewWidget` shows a widget in the view area while a view
//   is active (under the top bar, which in fullscreen slides in over it);
//   `ViewLine` is the line it shows while it has no image; `ViewChanged`
//   tells it of every relayout.
// - The address book: `control(Ctl::kRecentTab)`, `kFavouritesTab`,
//   `kFavourite`, `kRemoveEntry`, `address_list`; `SetAddressListEmpty`.
// - Session notices: `Notice` re-emits each one after the window handled
//   it (chat, exchange, account, device and route answers).
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(SessionState& state, SafetyHotkey& hotkey,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  void set_parts(MainWindowParts parts) { parts_ = std::move(parts); }
  const MainWindowParts& parts() const { return parts_; }
  void set_session_runner(SessionRunner runner) { runner_ = std::move(runner); }
  // Tray mode: closing or minimising hides the window into `tray` while the
  // desktop shows it; without a tray host closing ends the program and
  // "Запускать в трее" is disabled (its tooltip says why).
  void set_tray(TrayIcon* tray) {
    tray_ = tray;
    Refresh();
  }
  TrayIcon* tray() const { return tray_; }

  WindowNotifier& notifier() { return notifier_; }
  SessionState& state() { return state_; }
  FrameDisplay& frame_display() { return frame_display_; }

  // Controls.
  DashButton* control(Ctl ctl) const;
  QWidget* widget(Ctl ctl) const;
  QLineEdit* own_id_edit() const { return own_id_; }
  QLineEdit* own_code_edit() const { return own_code_; }
  QComboBox* partner_id_box() const { return partner_id_; }
  QLineEdit* partner_code_edit() const { return partner_code_; }
  QComboBox* quality_box() const { return quality_; }
  QComboBox* mode_box() const { return mode_; }
  QCheckBox* autostart_box() const { return autostart_; }
  QCheckBox* start_in_tray_box() const { return start_in_tray_; }
  QListWidget* address_list() const { return address_list_; }

  void SetBlockRow(Ctl owner, QWidget* row);
  void SetAccountPage(QWidget* page);
  void SetViewWidget(QWidget* view);
  QWidget* view_widget() const { return view_widget_; }
  void SetAddressListEmpty(bool empty);
  void SetFavouritesTab(bool favourites);
  void SetAccountState(bool signed_in, bool request_in_flight,
                       const QString& club_name);
  void SetAccountPageOpen(bool open);
  // The relay, public and permanent IDs this computer is known by. The ID
  // field shows the public ID only while the service confirms it, else the
  // permanent ID, else the relay ID the Host waits on; with none of them
  // and the service unreachable it says that the Internet ID is unavailable
  // and why ("Сервис клуба недоступен").
  void SetPublicId(const std::string& public_id);
  void SetPermanentId(const std::string& permanent_id);
  void SetPublicRouteState(PublicRouteState state);
  PublicRouteState public_route_state() const { return route_state_; }
  // The line above the ID field: "ID этого компьютера", or the reason the
  // public ID is not offered.
  QString OwnIdLabel() const;

  // State, for the other parts and the tests.
  bool session_running() const { return session_running_; }
  bool local_preview() const { return local_preview_; }
  bool view_active() const;
  bool settings_open() const { return settings_open_; }
  bool settings_over_view() const { return settings_over_view_; }
  bool account_open() const { return account_open_; }
  bool fullscreen() const { return fullscreen_; }
  int quality_choice() const { return quality_choice_; }  // Any thread.
  const DashboardLayout& layout_now() const { return layout_; }
  QString view_text() const;
  void set_view_text(const QString& text);
  // The view text, or the default line while it is empty.
  QString ViewLine() const;
  // The top bar's status: "Показ экрана • Ctrl+Alt+F10 — стоп" for a Host,
  // else "Просмотр • N FPS" (whole frames counted since the view started
  // per elapsed second).
  QString TopBarText() const;
  // Changes whenever a session or preview starts, so frame numbers of
  // different views are never compared: the view's start time in
  // microseconds.
  uint64_t view_generation() const;
  bool top_bar_revealed() const { return top_bar_revealed_; }
  // Frames counted since the view started (the FPS's count).
  int frames_counted() const { return frames_; }
  std::string shown_relay_id() const;

  // Actions (commands of the buttons, keys, tray menu).
  void BeginConnection(bool host);
  // Starts a Host or Viewer session now (no gate).
  void StartConnection(bool host);
  void EndSession();
  void Allow();
  void Deny();
  void ToggleSettings();
  // F11, the fullscreen button, Esc while fullscreen; does nothing while
  // neither fullscreen nor a view is active. Entering covers the screen
  // the window is on (all of it, not the work area); leaving restores the
  // window's previous position and size.
  void ToggleFullscreen();
  // In fullscreen, the top bar over the top of the picture.
  void SetTopBarRevealed(bool revealed);
  void ShowConnectionPage();
  void StartLocalPreview(bool my_screen);
  void RestoreAndRaise();
  // Before the window is first shown: the window and its minimum size no
  // larger than the available area of its screen (less room for the window
  // manager's frame), and the window centred in it, so the status strip and
  // the buttons at the bottom stay on screen. Nothing on the offscreen
  // platform.
  void FitToScreen();
  void HideToTray();
  // Ends the program: stops the session, removes the tray icon, closes the
  // window and leaves the message loop.
  void Quit();
  void Refresh();
  // The owner's two questions; tests replace the message boxes.
  ApprovalQuestions& approval_questions() { return *approval_; }

  // Paints the whole client area (background, pages, view area) as the
  // window shows it, except the top bar (its own child, over the view).
  void PaintClient(QPainter& painter);
  void PaintTopBar(QPainter& painter);

 signals:
  void Notice(solvanexus::SessionNotice notice);
  void SignOutRequested();
  void AccountPageToggled(bool open);
  // A local preview started or ended (the preview worker wakes).
  void LocalPreviewChanged(bool running, bool my_screen);
  // The layout was redone (any change of the view's state).
  void ViewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  DashButton* AddButton(Ctl ctl, DashButton::Kind kind, const QString& text,
                        const char* name);
  void OnNotice(SessionNotice notice);
  void OnSessionEnded();
  void OnStatusChanged();
  void StopLocalPreview();
  void Relayout();
  void SetTitleWithVersion();
  void JoinSession();
  void Shutdown();
  void CopyToClipboard(const QString& text);
  // Tray mode with an icon shown (made now when missing).
  bool TrayWorks();

  SessionState& state_;
  SafetyHotkey& hotkey_;
  WindowNotifier notifier_;
  FrameDisplay frame_display_{&notifier_};
  MainWindowParts parts_;
  SessionRunner runner_;
  TrayIcon* tray_ = nullptr;
  std::unique_ptr<ApprovalQuestions> approval_;
  SessionRequest request_;
  std::unique_ptr<SessionThread> thread_;

  std::array<QWidget*, static_cast<size_t>(Ctl::kCount)> widgets_{};
  std::array<QWidget*, static_cast<size_t>(Ctl::kCount)> block_rows_{};
  QLineEdit* own_id_ = nullptr;
  QLineEdit* own_code_ = nullptr;
  QComboBox* partner_id_ = nullptr;
  QLineEdit* partner_code_ = nullptr;
  QComboBox* local_ip_ = nullptr;
  QComboBox* quality_ = nullptr;
  QComboBox* mode_ = nullptr;
  QCheckBox* autostart_ = nullptr;
  QCheckBox* start_in_tray_ = nullptr;
  QListWidget* address_list_ = nullptr;
  QWidget* account_page_ = nullptr;
  QWidget* view_widget_ = nullptr;
  QWidget* top_bar_ = nullptr;

  // User-interface state.
  std::atomic<bool> session_running_{false};
  std::atomic<bool> local_preview_{false};
  std::atomic<int> quality_choice_{0};
  bool hotkey_registered_ = false;
  bool internet_ = true;
  bool settings_open_ = false;
  bool settings_over_view_ = false;
  bool account_open_ = false;
  bool signed_in_ = false;
  bool account_request_ = false;
  bool list_empty_ = true;
  bool favourites_tab_ = false;
  bool fullscreen_ = false;
  bool top_bar_revealed_ = false;
  QRect saved_geometry_;  // Before fullscreen.
  bool quitting_ = false;
  bool approval_shown_ = false;
  int frames_ = 0;  // Frames shown since the view started, for the FPS.
  bool view_was_active_ = false;
  TimePoint view_started_{};
  QString club_name_;
  std::string public_id_;
  PublicRouteState route_state_ = PublicRouteState::kChecking;
  bool own_id_unavailable_ = false;  // No ID to offer (see SetPublicId).
  std::string permanent_id_;
  std::string logged_relay_id_;
  QString view_text_;
  DashboardLayout layout_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_MAIN_WINDOW_H_
