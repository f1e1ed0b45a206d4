#include "ui/interface_checks.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "base/fail.h"
#include "localusers/local_users.h"
#include "net/access_code.h"
#include "platform/data_protection.h"
#include "platform/safety_hotkey.h"
#include "platform/user_key_store.h"
#include "service/account_request_error.h"
#include "session/session_handshake.h"
#include "session/session_state.h"
#include "ui/address_book.h"
#include "ui/block_input.h"
#include "ui/desktop_application.h"
#include "ui/form_parts.h"
#include "ui/key_router.h"
#include "ui/local_users_window.h"
#include "ui/main_viewer.h"
#include "ui/main_window.h"
#include "ui/session_windows.h"
#include "ui/tray_icon.h"
#include "ui/ui_style.h"
#include "ui/window_checks.h"

namespace solvanexus {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The Host's relay ID; CheckWaitingHost expects the window to show it as "ABCD EF12 3456".
constexpr char kSampleRelayId[] = "ABCDEF123456";
// Compared exactly with the session's status text after End.
constexpr char kSessionOver[] =
    "Сеанс завершён. Для нового подключения получите новый код.";

// The checks take no desktop-wide key; this one records whether the window
// holds the safety stop.
class CheckHotkey final : public SafetyHotkey {
 public:
  // Accepts every registration without touching the desktop. The callback is dropped, so the
  // safety stop never fires during the checks.
  bool Register(std::function<void()>) override {
    registered_ = true;
    return true;
  }
  void Unregister() override { registered_ = false; }
  bool registered() const { return registered_; }

 private:
  bool registered_ = false;
};

// Messages are counted instead of shown; questions are answered yes.
class CheckDialogs final : public WindowDialogs {
 public:
  // Keeps only a count and the last icon; CheckLocalUsers reads both to tell a refused save from
  // an accepted one.
  void Tell(QWidget*, Icon icon, const QString&, const QString&) override {
    last_icon_ = icon;
    ++told_;
  }
  bool Ask(QWidget*, const QString&, const QString&, bool) override {
    return true;
  }
  // Both pickers answer with an empty string, as a cancelled dialog would.
  QString AskSavePath(QWidget*, const QString&, const QString&,
                      const QString&) override {
    return {};
  }
  QString AskFolder(QWidget*, const QString&, const QString&) override {
    return {};
  }
  int told() const { return told_; }
  Icon last_icon() const { return last_icon_; }

 private:
  int told_ = 0;
  Icon last_icon_ = Icon::kInformation;
};

// A Host registered at a relay at once, waiting for a partner until ended.
void WaitingHost(SessionRequest&, SessionState& state, SessionNotifier*) {
  // Blocks the session thread until a stop is requested. Testing the flag in the predicate also
  // covers a stop requested before the wait begins, as well as spurious wakeups.
  state.set_internet_id(kSampleRelayId);
  state.PostStatus(kRelayWaitingStatus);
  std::unique_lock lock(state.session_lock);
  state.session_wake.wait(lock,
                          [&state] { return state.stop_requested.load(); });
}

// Every account request fails with kAccountRequestFailed, so signing in never succeeds during the
// checks.
AccountApi OfflineAccountApi() {
  return
      [](std::string_view, std::string, std::string_view) -> AccountResponse {
        Fail(kAccountRequestFailed);
      };
}

// Joins the block texts with '|'; a typed code gives "XE37|HU62".
QString BlockTexts(BlockInput& input) {
  QStringList texts;
  for (int i = 0; i < input.count(); ++i) texts << input.block(i)->text();
  return texts.join('|');
}

// A key press and release as the program sees them: through the
// application, so its key router acts on them.
void PressKey(QWidget* target, Qt::Key key) {
  // Press and release go through QApplication synchronously, so the application-wide KeyRouter
  // filter sees them as well.
  for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// Sends presses only, with key code 0, so the receiver acts on the text of each character.
void Type(QWidget* target, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
  }
}

// The program's font, and windows that close without ending the checks.
struct ProgramLook {
  ProgramLook() {
    QApplication::setFont(TextFont());
    // Keeps the checks running when CheckTray closes the main window.
    QApplication::setQuitOnLastWindowClosed(false);
  }
};

bool Shown(const MainWindow& window, Ctl ctl) {
  return window.widget(ctl)->isVisible();
}

class InterfaceChecks {
 public:
  // SeedAddressBook writes the recent file before FormParts is built, and CheckStartUp expects its
  // two entries. The objects created here are parented to the window.
  explicit InterfaceChecks(const std::filesystem::path& folder)
      : folder_(folder), window_(state_, hotkey_) {
    SeedAddressBook();
    window_.set_session_runner(WaitingHost);
    forms_ = new FormParts(
        window_, OfflineAccountApi(),
        AddressBook(AddressBookFolder(
            [](const char* name) -> const char* { return std::getenv(name); })),
        DefaultStartupOptions());
    windows_ = new SessionWindows(window_);
    tray_ = new TrayIcon(window_);
    window_.set_tray(tray_);
    viewer_ = new MainViewer(window_, viewer_input_, pointer_);
    // Installed on the application, so it filters every event; PressKey depends on this for F11
    // and Escape.
    QApplication::instance()->installEventFilter(new KeyRouter(window_));
  }

  void Run() {
    CheckStartUp();
    CheckTray();
    CheckAccountPage();
    CheckBlocks();
    CheckAddressBook();
    CheckSettings();
    CheckWaitingHost();
    CheckChat();
    CheckLocalUsers();
    CheckFullscreen();
    CheckWindowSizes();
  }

 private:
  void Picture(QWidget& widget, const char* name) {
    SaveWidgetPicture(widget, folder_ / name);
  }

  // Finds the BlockRow whose input belongs to owner among the window's children; throws when there
  // is none.
  BlockInput& Blocks(QLineEdit* owner) {
    for (BlockRow* row : window_.findChildren<BlockRow*>()) {
      if (row->input().owner() == owner) return row->input();
    }
    throw std::runtime_error("Block row missing");
  }

  void SeedAddressBook() {
    const auto folder = profile_.path() / "Solvanexus-Support";
    std::filesystem::create_directories(folder);
    // Two recent entries; CheckAddressBook expects the first to fill the partner ID with
    // G123456789AB.
    std::ofstream(folder / kRecentFileName)
        << "I:G123456789AB\nL:192.168.1.10\n";
  }

  void CheckStartUp() {
    window_.show();
    PumpEvents();
    Require(window_.windowTitle().startsWith("Solvanexus") &&
                window_.size() == kInitialWindowSize &&
                window_.minimumSize() == kMinimumWindowSize,
            "Main window has the wrong title or size");
    Require(window_.layout_now().dashboard && !window_.account_open() &&
                !window_.settings_open() && Shown(window_, Ctl::kShare) &&
                window_.control(Ctl::kShare)->isEnabled() &&
                window_.control(Ctl::kConnect)->isEnabled() &&
                !window_.control(Ctl::kEnd)->isEnabled() &&
                !Shown(window_, Ctl::kBack),
            "Start-up does not show the connection page");
    QComboBox* mode = window_.mode_box();
    // Setting index 0 must not stick: the box stays disabled and at index 1.
    mode->setCurrentIndex(0);
    Require(!mode->isEnabled() && mode->currentIndex() == 1,
            "Connection mode is not locked to the Internet");
    Require(window_.address_list()->count() == 2, "Address book not loaded");
    Picture(window_, "native-dashboard.png");
  }

  void CheckTray() {
    tray_->set_tray_mode(true);
    // Whether a tray icon exists depends on the desktop. The result is kept so the close check
    // accepts either outcome.
    const bool icon = tray_->Ensure();
    Require(tray_->tooltip() == Utf8("Solvanexus — готово"),
            "Tray tooltip does not say ready");
    // Closing hides into the tray; without a notification area it closes
    // the window as the end of the program would.
    window_.close();
    PumpEvents();
    Require(!window_.isVisible() && tray_->present() == icon,
            "Closing did not follow tray mode");
    window_.RestoreAndRaise();
    PumpEvents();
    Require(window_.isVisible(), "Window not restored from the tray");
  }

  void CheckAccountPage() {
    window_.control(Ctl::kAccount)->click();
    PumpEvents();
    AccountPage& page = forms_->account_page();
    Require(window_.account_open() && window_.layout_now().account_page &&
                page.isVisible() && page.login_field()->isVisible() &&
                page.password_field()->isVisible() &&
                page.password_field()->echoMode() == QLineEdit::Password &&
                Shown(window_, Ctl::kBack),
            "Account page does not show the sign-in form");
    Picture(window_, "native-account.png");
    window_.control(Ctl::kBack)->click();
    PumpEvents();
    Require(!window_.account_open() && window_.layout_now().dashboard,
            "Connection page not back");
  }

  void CheckBlocks() {
    BlockInput& id = Blocks(window_.partner_id_box()->lineEdit());
    BlockInput& code = Blocks(window_.partner_code_edit());
    // The paste drops blanks and dashes and upper-cases the rest: "gf89 - db8c - d392" becomes
    // GF89DB8CD392, with DB8C in the second block.
    Require(id.PasteIntoBlocks(0, "gf89 - db8c - d392") &&
                window_.partner_id_box()->currentText() == "GF89DB8CD392" &&
                id.block(1)->text() == "DB8C",
            "Pasted ID not spread over its blocks");
    // From block 2 only four characters fit, so the thirteen pasted here are refused and the ID
    // keeps its value.
    Require(!id.PasteIntoBlocks(2, "ABCD EF12 3456 7") &&
                window_.partner_id_box()->currentText() == "GF89DB8CD392",
            "Too long an ID was pasted");
    // The Cyrillic letter makes the first paste fail; the long dash between the halves is dropped
    // from the second.
    Require(!code.PasteIntoBlocks(0, Utf8("12Ж4 5678")) &&
                code.PasteIntoBlocks(0, Utf8("W3NH—6FJC")) &&
                window_.partner_code_edit()->text() == "W3NH6FJC",
            "Pasted code not filtered");
    // Every block is emptied and joined back, so the owner field is empty before typing starts.
    for (int i = 0; i < code.count(); ++i) code.block(i)->clear();
    code.JoinBlocks();
    Type(code.block(0), "xe37");
    Type(code.block(1), "hu62");
    Require(window_.partner_code_edit()->text() == "XE37HU62" &&
                BlockTexts(code) == "XE37|HU62",
            "Typed code not upper-cased into its blocks");
    Picture(window_, "native-internet.png");
  }

  void CheckAddressBook() {
    QListWidget* list = window_.address_list();
    // Selecting the entry alone fills the partner ID; the code stays empty and no session starts.
    list->item(0)->setSelected(true);
    PumpEvents();
    Require(WithoutBlanks(window_.partner_id_box()->currentText()) ==
                    "G123456789AB" &&
                window_.partner_code_edit()->text().isEmpty() &&
                !window_.session_running(),
            "Choosing a recent entry did not fill the partner");
    Picture(window_, "native-recent.png");

    // The same kFavourite button adds the entry and later removes it. The favourites tab holds the
    // stored key "I:G123456789AB".
    window_.control(Ctl::kFavourite)->click();
    window_.control(Ctl::kFavouritesTab)->click();
    PumpEvents();
    Require(
        list->count() == 1 &&
            list->item(0)->data(Qt::UserRole).toString() == "I:G123456789AB",
        "Favourite not added");
    Picture(window_, "native-favorites.png");
    window_.control(Ctl::kFavourite)->click();
    PumpEvents();
    Require(list->count() == 0, "Favourite not removed");
    window_.control(Ctl::kRecentTab)->click();
    PumpEvents();
    Require(list->count() == 2, "Recent tab not back");
  }

  void CheckSettings() {
    window_.control(Ctl::kSettings)->click();
    PumpEvents();
    Require(window_.settings_open() && window_.layout_now().settings_block &&
                Shown(window_, Ctl::kQuality) &&
                Shown(window_, Ctl::kAutostart) &&
                Shown(window_, Ctl::kStartInTray) &&
                Shown(window_, Ctl::kVideoTest) &&
                !Shown(window_, Ctl::kAddressList),
            "Settings block not shown");
    window_.quality_box()->setCurrentIndex(2);
    Require(window_.quality_choice() == 2, "Quality choice not kept");
    window_.quality_box()->setCurrentIndex(0);
    Picture(window_, "native-settings.png");
    window_.control(Ctl::kSettings)->click();
    PumpEvents();
    Require(!window_.settings_open() && Shown(window_, Ctl::kAddressList),
            "Settings block not closed");
  }

  void CheckWaitingHost() {
    window_.control(Ctl::kShare)->click();
    // Waits up to five seconds for WaitingHost's relay ID to appear in the own-ID blocks.
    const bool waiting = PumpUntil(seconds(5), [this] {
      return window_.own_id_edit()->text() == "ABCD EF12 3456";
    });
    BlockInput& own_id = Blocks(window_.own_id_edit());
    BlockInput& own_code = Blocks(window_.own_code_edit());
    // The generated code must be eight characters long and already in normalised form.
    const std::string code = WithoutBlanks(window_.own_code_edit()->text());
    Require(waiting && window_.session_running() && hotkey_.registered() &&
                BlockTexts(own_id) == "ABCD|EF12|3456" && code.size() == 8 &&
                BlockTexts(own_code).remove('|').toStdString() == code &&
                NormaliseCode(code) == code,
            "Waiting Host does not show its ID and code");
    // While a session runs, Share, Connect and the partner code are locked, and End, copy-code and
    // the own-ID blocks stay enabled.
    Require(!window_.control(Ctl::kShare)->isEnabled() &&
                !window_.control(Ctl::kConnect)->isEnabled() &&
                window_.control(Ctl::kEnd)->isEnabled() &&
                window_.control(Ctl::kCopyCode)->isEnabled() &&
                !Blocks(window_.partner_code_edit()).block(0)->isEnabled() &&
                own_id.block(0)->isEnabled(),
            "Controls not set for a running session");
    // When there is no tray icon, the tooltip is not checked.
    Require(!tray_->present() ||
                tray_->tooltip() == Utf8("Solvanexus — ожидание подключения"),
            "Tray tooltip does not say waiting");
    Picture(window_, "native-waiting.png");

    // End must stop the waiting session within five seconds, release the hotkey, clear the code
    // and show kSessionOver.
    window_.control(Ctl::kEnd)->click();
    const bool ended =
        PumpUntil(seconds(5), [this] { return !window_.session_running(); });
    PumpEvents();
    Require(ended && !hotkey_.registered() &&
                window_.own_code_edit()->text().isEmpty() &&
                state_.status_text() == kSessionOver &&
                window_.control(Ctl::kShare)->isEnabled() &&
                !window_.control(Ctl::kEnd)->isEnabled(),
            "Stopping did not end the session");
  }

  void CheckChat() {
    Chat& chat = windows_->chat();
    ChatController& chat_ui = windows_->chat_ui();
    chat.ResetChat();
    // A notification with an epoch ahead of the chat's must not open the chat window.
    chat_ui.OnChatNotification(true, chat.epoch() + 1);
    Require(chat_ui.window() == nullptr || !chat_ui.window()->isVisible(),
            "A stale chat notice opened the chat");
    chat.set_chat_allowed(true);
    // The active window is recorded first so the check can tell whether the incoming message took
    // the focus.
    window_.activateWindow();
    PumpEvents();
    QWidget* active = QApplication::activeWindow();
    const std::string line = "Здравствуйте! Принтер не печатает.";
    // Passed in as raw UTF-8 bytes, as a partner's message arrives.
    chat.ReceiveChat(
        {reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    PumpUntil(seconds(2), [&] {
      return chat_ui.window() && chat_ui.window()->isVisible();
    });
    ChatWindow* window = chat_ui.window();
    Require(window && window->isVisible() &&
                window->transcript()->toPlainText().contains(
                    QString::fromStdString(line)),
            "Incoming chat message not shown");
    // The offscreen platform activates every window it shows.
    Require(QGuiApplication::platformName() == "offscreen" ||
                (QApplication::activeWindow() == active &&
                 window_.control(Ctl::kChat)->text() == Utf8("Чат • новое")),
            "Incoming chat message took the focus");
    Picture(*window, "native-chat.png");
    window->hide();
    // Chat is switched off and reset so the later checks start with no messages.
    chat.set_chat_allowed(false);
    chat.ResetChat();
  }

  void CheckLocalUsers() {
    // The keys are stored in a file under the private profile rather than the user's own store.
    const DataProtector protector([this] {
      std::vector<std::unique_ptr<UserKeyStore>> stores;
      stores.push_back(MakeKeyFileStore(profile_.path() / "keys"));
      return stores;
    }());
    CheckDialogs dialogs;
    {
      // This window is destroyed at the end of the block, before the sign-in window is built.
      LocalAccessRecord record;
      LocalUsersWindow window(record, {}, &window_, protector, dialogs);
      window.show();
      window.name_edit()->setText("club.admin");
      window.password_edit()->setText("parol-12345");
      // The second right alone, without the first, must be refused with one warning and nothing
      // saved.
      window.right_box(0)->setChecked(false);
      window.right_box(1)->setChecked(true);
      window.right_box(2)->setChecked(false);
      window.SaveUser();
      Require(window.users().empty() && dialogs.told() == 1 &&
                  dialogs.last_icon() == WindowDialogs::Icon::kWarning,
              "Control without view was saved");
      window.right_box(0)->setChecked(true);
      window.right_box(1)->setChecked(false);
      window.right_box(2)->setChecked(true);
      window.SaveUser();
      // The saved user must be read back through the protector, and the password field must be
      // empty after saving.
      Require(window.users().size() == 1 &&
                  LoadLocalUsers(protector).size() == 1 &&
                  window.password_edit()->text().isEmpty(),
              "Local user not saved");
      window.SelectUser(0);
      Require(window.name_edit()->text() == "club.admin" &&
                  window.right_box(0)->isChecked() &&
                  !window.right_box(1)->isChecked() &&
                  window.right_box(2)->isChecked() &&
                  window.password_edit()->echoMode() == QLineEdit::Password,
              "Local user rights not shown");
      Picture(window, "native-local-users.png");
    }
    LocalAccessRecord record;
    record.mode = LocalAccessRecord::Mode::kSignIn;
    LocalUsersWindow window(record, {}, &window_, protector, dialogs);
    window.show();
    Require(window.user_list() == nullptr &&
                window.password_edit()->echoMode() == QLineEdit::Password,
            "Sign-in window shows the user list");
    Picture(window, "native-local-login.png");
    // Empty credentials must leave record.confirmed false.
    window.SignIn();
    Require(!record.confirmed, "Sign-in without credentials confirmed");
    window.name_edit()->setText("club.admin");
    window.password_edit()->setText("parol-12345");
    window.SignIn();
    Require(record.confirmed && record.name == "club.admin" &&
                record.password == "parol-12345" &&
                window.password_edit()->text().isEmpty(),
            "Local sign-in not handed back");
  }

  void CheckFullscreen() {
    const QRect before = window_.geometry();
    // With no view active, F11 must change neither fullscreen nor geometry.
    PressKey(&window_, Qt::Key_F11);
    PumpEvents();
    Require(!window_.fullscreen() && window_.geometry() == before,
            "F11 without a view changed the window");

    // The three seconds count from the click: if starting the preview took 400 ms, PumpUntil gets
    // the remaining 2600 ms.
    const auto started = std::chrono::steady_clock::now();
    window_.control(Ctl::kVideoTest)->click();
    PumpEvents();
    Require(window_.local_preview() && window_.view_active() &&
                !window_.control(Ctl::kVideoTest)->isEnabled() &&
                window_.control(Ctl::kEnd)->isEnabled(),
            "Video test did not start");
    // The preview worker's frames reach the view while this thread pumps.
    const bool shown =
        PumpUntil(std::chrono::duration_cast<milliseconds>(
                      started + seconds(3) - std::chrono::steady_clock::now()),
                  [this] { return window_.frames_counted() >= 3; });
    Require(shown && viewer_->canvas()->frame() != nullptr,
            "Video test showed fewer than three frames in three seconds");

    PressKey(&window_, Qt::Key_F11);
    PumpEvents();
    Require(window_.fullscreen(), "Fullscreen not entered");
    // Escape must leave fullscreen and restore the geometry recorded at the start.
    PressKey(&window_, Qt::Key_Escape);
    PumpEvents();
    Require(!window_.fullscreen() && window_.geometry() == before,
            "Leaving fullscreen did not restore the window");
    // Fullscreen is entered again so that End is also checked to leave it.
    window_.ToggleFullscreen();
    window_.control(Ctl::kEnd)->click();
    PumpEvents();
    Require(!window_.fullscreen() && !window_.local_preview() &&
                !window_.view_active() && window_.layout_now().dashboard &&
                viewer_->canvas()->frame() == nullptr,
            "Stopping the video test left the view");
  }

  void CheckWindowSizes() {
    // A desktop's window manager may keep the window inside its screen.
    window_.resize(1920, 1080);
    PumpEvents();
    // With a 1920-pixel width, left is half of the width beyond kContentWidth, and never below 0.
    Require(window_.layout_now().left ==
                std::max(0, (window_.width() - kContentWidth) / 2),
            "Wide window does not centre the dashboard");
    Picture(window_, "native-dashboard-wide.png");
    // The check expects 900×600 to be below the minimum, so the window must stay at
    // kMinimumWindowSize with the content at left 0.
    window_.resize(900, 600);
    PumpEvents();
    Require(
        window_.size() == kMinimumWindowSize && window_.layout_now().left == 0,
        "Window smaller than its minimum");
    Picture(window_, "native-dashboard-small.png");
  }

  std::filesystem::path folder_;
  PrivateProfile profile_;
  // Members are built in declaration order, so the profile, application and look exist before the
  // window, and the window is destroyed first.
  DesktopApplication app_;
  ProgramLook look_;
  SessionState state_;
  CheckHotkey hotkey_;
  ViewerInput viewer_input_{state_, [] {}};
  RemotePointerStore pointer_;
  MainWindow window_;
  FormParts* forms_;         // Owned by the window.
  SessionWindows* windows_;  // Owned by the window.
  TrayIcon* tray_;           // Owned by the window.
  MainViewer* viewer_;       // Owned by the window.
};

}  // namespace

void RunInterfaceChecks(const std::filesystem::path& folder) {
  // Builds the window and its forms afresh; the folder receives the pictures.
  InterfaceChecks checks(folder);
  checks.Run();
}

}  // namespace solvanexus
