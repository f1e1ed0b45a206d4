/*
 * Builds and runs the main dashboard window. CreateControls makes every button, field and box and
 * files each in widgets_ under its Ctl index; Relayout asks LayOutDashboard for rectangles by that
 * same index, places each widget or its block row, and emits ViewChanged. Refresh recomputes
 * enabled states and the own ID from the session, preview and account flags, then relayouts.
 * StartConnection builds a SessionRequest, joins any old session thread and starts a new
 * SessionThread, which reports through notifier_ to OnNotice; OnNotice re-emits each notice as
 * Notice. EndSession, OnSessionEnded and Shutdown undo that state.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cctype>
#include <stdexcept>

#include "net/access_code.h"
#include "net/relay_protocol.h"
#include "platform/autostart.h"
#include "ui/approval_questions.h"
#include "ui/tray_icon.h"
#include "ui/ui_style.h"

namespace solvanexus {
namespace {

constexpr char kTitle[] = "Solvanexus";
constexpr char kViewerStartStatus[] = "Соединение с компьютером…";
constexpr char kHostStartStatus[] = "Создание одноразового приглашения…";
constexpr char kStoppingStatus[] = "Доступ остановлен. Завершение соединения…";
constexpr char kSessionOverStatus[] =
    "Сеанс завершён. Для нового подключения получите новый код.";
constexpr char kStartErrorTitle[] = "Solvanexus — подключение";
constexpr char kWrongTargetError[] =
    "Enter the 12-character Internet ID, not the server IP";
// Room for the window manager's title bar and borders.
constexpr QMargins kFrameAllowance(8, 40, 8, 8);
constexpr char kServiceUnavailable[] = "Сервис клуба недоступен";
constexpr char kNoTrayHint[] =
    "На этом рабочем столе нет области уведомлений (трея): окно не может "
    "скрыться в трей, закрытие окна завершает программу.";
constexpr char kHotkeyError[] =
    "Safety hotkey unavailable; close the other host of the same edition";

// Ctl values double as indices into widgets_, block_rows_ and layout_.controls, so every Ctl must
// stay below their size.
size_t Index(Ctl ctl) { return static_cast<size_t>(ctl); }

// Removes tabs, blanks and hyphen-minus.
std::string WithoutSeparators(const QString& text) {
  std::string out;
  // The loop works byte by byte on the UTF-8 form, so only ASCII tab, space and '-' are removed;
  // other dashes and spaces stay.
  for (char c : text.toStdString()) {
    if (c != '\t' && c != ' ' && c != '-') out += c;
  }
  return out;
}

// The partner's Internet ID as typed, in its canonical form: a relay ID, or
// "K"/"G" and 11 upper-case hexadecimal digits. Throws otherwise.
std::string NormaliseTarget(const QString& typed) {
  // Only the first 63 characters are read, which bounds the work done on pasted text.
  std::string target = WithoutSeparators(typed.left(63));
  for (char& c : target) {
    // Only a to f, the hexadecimal letters, are upper-cased; other letters keep their case for the
    // checks below.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  // The k or g prefix is upper-cased on its own, since it lies outside a to f.
  if (!target.empty() && (target[0] == 'k' || target[0] == 'g')) {
    target[0] = static_cast<char>(std::toupper(target[0]));
  }
  // A named ID is a relay ID with its first digit replaced.
  std::string digits = target;
  // The digits are checked apart from the prefix. For example, typed "k1a2…" becomes target
  // "K1A2…" and digits "01A2…", and it counts as named when the target has 12 characters and
  // IsRelayId accepts the digits.
  if (!digits.empty()) digits[0] = '0';
  const bool named = target.size() == 12 &&
                     (target[0] == 'K' || target[0] == 'G') &&
                     lan::IsRelayId(digits);
  // Only the two accepted forms pass. Anything else throws the English message, which
  // StartConnection shows in its warning box.
  if (!lan::IsRelayId(target) && !named) {
    throw std::runtime_error(kWrongTargetError);
  }
  return target;
}

bool StartsWith(const std::string& text, const char* prefix) {
  // An rfind starting at position 0 can only match at the start, so this is a prefix test.
  return text.rfind(prefix, 0) == 0;
}

// The white bar at the top of an active view, under its buttons and over
// the picture (fullscreen slides it in there).
class TopBar final : public QWidget {
 public:
  explicit TopBar(MainWindow& window) : QWidget(&window), window_(window) {
    // The bar paints all of itself through PaintTopBar, so Qt need not erase under it. It stays
    // hidden until Relayout shows it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    window_.PaintTopBar(painter);
  }

 private:
  MainWindow& window_;
};

}  // namespace

MainWindow::MainWindow(SessionState& state, SafetyHotkey& hotkey,
                       QWidget* parent)
    : QWidget(parent),
      state_(state),
      hotkey_(hotkey),
      approval_(std::make_unique<ApprovalQuestions>(state, this)) {
  top_bar_ = new TopBar(*this);  // Before the buttons, so it lies under them.
  setObjectName(QStringLiteral("SolvanexusSupport"));
  setWindowTitle(Utf8(kTitle));
  setWindowIcon(ProgramIcon());
  setFont(TextFont());
  resize(kInitialWindowSize);
  setMinimumSize(kMinimumWindowSize);
  setAttribute(Qt::WA_OpaquePaintEvent);
  state_.approval_state = ApprovalState::kIdle;
  // Status changes reach the window as notices through notifier_, and from there OnNotice and
  // OnStatusChanged.
  state_.set_status_hook([this] { notifier_.StatusChanged(); });
  connect(&notifier_, &WindowNotifier::Notice, this, &MainWindow::OnNotice);
  CreateControls();
  // The frames per second change with time too, not only with frames.
  auto* status_timer = new QTimer(this);
  // Giving top_bar_ as the context ties the connection to the bar. The bar is repainted each
  // second only while it is visible.
  connect(status_timer, &QTimer::timeout, top_bar_, [this] {
    if (top_bar_->isVisible()) top_bar_->update();
  });
  status_timer->start(1000);
  // End stays disabled until Refresh finds a session or a preview running.
  control(Ctl::kEnd)->setEnabled(false);
  Refresh();
}

MainWindow::~MainWindow() { Shutdown(); }

DashButton* MainWindow::AddButton(Ctl ctl, DashButton::Kind kind,
                                  const QString& text, const char* name) {
  // The button is a child of the window, which owns it; widgets_ only keeps a pointer to it.
  auto* button = new DashButton(kind, text, this);
  button->setObjectName(QString::fromLatin1(name));
  widgets_[Index(ctl)] = button;
  return button;
}

void MainWindow::CreateControls() {
  using Kind = DashButton::Kind;
  connect(
      AddButton(Ctl::kShare, Kind::kDark, Utf8("Предоставить доступ"), "share"),
      &QAbstractButton::clicked, this, [this] { BeginConnection(true); });
  connect(
      AddButton(Ctl::kConnect, Kind::kAccent, Utf8("Подключиться"), "connect"),
      &QAbstractButton::clicked, this, [this] { BeginConnection(false); });
  connect(AddButton(Ctl::kEnd, Kind::kDanger, Utf8("Завершить • F12"), "end"),
          &QAbstractButton::clicked, this, &MainWindow::EndSession);
  connect(AddButton(Ctl::kAllow, Kind::kAccent, Utf8("Разрешить"), "allow"),
          &QAbstractButton::clicked, this, &MainWindow::Allow);
  connect(AddButton(Ctl::kDeny, Kind::kDanger, Utf8("Отказать"), "deny"),
          &QAbstractButton::clicked, this, &MainWindow::Deny);
  connect(AddButton(Ctl::kCopyCode, Kind::kPlain, Utf8("Копия"), "copyCode"),
          &QAbstractButton::clicked, this,
          [this] { CopyToClipboard(own_code_->text().left(127)); });
  connect(AddButton(Ctl::kBack, Kind::kPlain, Utf8("Подключение"), "back"),
          &QAbstractButton::clicked, this, &MainWindow::ShowConnectionPage);
  connect(AddButton(Ctl::kSettings, Kind::kPlain, Utf8("Параметры сети"),
                    "settings"),
          &QAbstractButton::clicked, this, &MainWindow::ToggleSettings);
  connect(AddButton(Ctl::kClubPc, Kind::kPlain, Utf8("ПК клуба"), "clubPc"),
          &QAbstractButton::clicked, this, [this] {
            if (parts_.open_enrollment) parts_.open_enrollment();
          });
  connect(AddButton(Ctl::kFullscreen, Kind::kPlain, Utf8("На весь экран • F11"),
                    "fullscreen"),
          &QAbstractButton::clicked, this, &MainWindow::ToggleFullscreen);
  connect(AddButton(Ctl::kAccount, Kind::kPlain, Utf8("Аккаунт"), "account"),
          &QAbstractButton::clicked, this, [this] {
            // The account page cannot be toggled during a session or while an account request is
            // pending.
            if (!session_running_ && !account_request_) {
              SetAccountPageOpen(!account_open_);
            }
          });
  connect(AddButton(Ctl::kSignOut, Kind::kPlain, Utf8("Выйти"), "signOut"),
          &QAbstractButton::clicked, this, [this] {
            if (!session_running_) emit SignOutRequested();
          });
  connect(AddButton(Ctl::kLocalUsers, Kind::kPlain, Utf8("Права доступа"),
                    "localUsers"),
          &QAbstractButton::clicked, this, [this] {
            // During a session this button only brings the window forward and does not call
            // open_local_users.
            if (session_running_) {
              RestoreAndRaise();
            } else if (parts_.open_local_users) {
              parts_.open_local_users();
            }
          });
  AddButton(Ctl::kRecentTab, Kind::kTab, Utf8("Недавние"), "recentTab")
      ->setChecked(true);
  AddButton(Ctl::kFavouritesTab, Kind::kTab, Utf8("Избранное"),
            "favouritesTab");
  AddButton(Ctl::kFavourite, Kind::kPlain, Utf8("☆ Избранное"), "favourite");
  AddButton(Ctl::kRemoveEntry, Kind::kPlain, Utf8("Убрать из списка"),
            "removeEntry");
  DashButton* copy_id = AddButton(Ctl::kCopyId, Kind::kCopy, {}, "copyId");
  copy_id->setToolTip(Utf8("Копировать ID или IP"));
  copy_id->setAccessibleName(Utf8("Копировать ID или IP"));
  connect(copy_id, &QAbstractButton::clicked, this, [this] {
    // In internet mode or during a session it copies the shown ID; otherwise it copies the
    // selected local IP.
    CopyToClipboard(internet_ || session_running_ ? own_id_->text()
                                                  : local_ip_->currentText());
  });
  connect(AddButton(Ctl::kChat, Kind::kPlain, Utf8("Чат"), "chat"),
          &QAbstractButton::clicked, this, [this] {
            if (parts_.open_chat) parts_.open_chat();
          });
  connect(AddButton(Ctl::kExchange, Kind::kPlain, Utf8("Файлы / текст"),
                    "exchange"),
          &QAbstractButton::clicked, this, [this] {
            if (parts_.open_exchange) parts_.open_exchange();
          });
  connect(AddButton(Ctl::kDiagnostics, Kind::kPlain, Utf8("Диагностика · F9"),
                    "diagnostics"),
          &QAbstractButton::clicked, this, [this] {
            if (parts_.open_diagnostics) parts_.open_diagnostics();
          });
  connect(
      AddButton(Ctl::kVideoTest, Kind::kPlain, Utf8("Тест видео"), "videoTest"),
      &QAbstractButton::clicked, this, [this] { StartLocalPreview(false); });
  connect(
      AddButton(Ctl::kMyScreen, Kind::kPlain, Utf8("Мой экран"), "myScreen"),
      &QAbstractButton::clicked, this, [this] { StartLocalPreview(true); });
  // What lies under each button: the white sidebar, top bar and cards, or
  // the window background.
  for (Ctl ctl :
       {Ctl::kShare, Ctl::kCopyId, Ctl::kCopyCode, Ctl::kSettings, Ctl::kClubPc,
        Ctl::kAccount, Ctl::kSignOut, Ctl::kLocalUsers, Ctl::kFullscreen,
        Ctl::kChat, Ctl::kExchange, Ctl::kDiagnostics, Ctl::kConnect,
        Ctl::kFavourite, Ctl::kVideoTest, Ctl::kMyScreen}) {
    // set_underlay tells each button that the card fill lies beneath it.
    control(ctl)->set_underlay(ui_colour::kCardFill);
  }

  auto field = [this](Ctl ctl, const char* name, const char* cue, int limit) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(Utf8(cue));
    edit->setMaxLength(limit);
    edit->setFrame(false);
    widgets_[Index(ctl)] = edit;
    return edit;
  };
  // Length limits: 32 characters for the own ID, 16 for the codes.
  own_id_ = field(Ctl::kOwnId, "ownId", "", 32);
  own_id_->setReadOnly(true);
  own_code_ = field(Ctl::kOwnCode, "ownCode", "Нажмите кнопку ниже", 16);
  own_code_->setReadOnly(true);
  partner_code_ = field(Ctl::kPartnerCode, "partnerCode", "8 букв и цифр", 16);

  auto box = [this](Ctl ctl, const char* name) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString::fromLatin1(name));
    widgets_[Index(ctl)] = combo;
    return combo;
  };
  partner_id_ = box(Ctl::kPartnerId, "partnerId");
  partner_id_->setEditable(true);
  partner_id_->lineEdit()->setMaxLength(32);
  partner_id_->setFrame(false);
  local_ip_ = box(Ctl::kLocalIp, "localIp");
  quality_ = box(Ctl::kQuality, "quality");
  quality_->addItems({Utf8("Качество: высокое • до 4K"),
                      Utf8("Качество: баланс • до 1920 пикселей"),
                      Utf8("Качество: скорость • до 1280 пикселей")});
  connect(quality_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Only indices 0 to 2, the three entries, are stored; -1 from an emptied box is ignored.
    if (index >= 0 && index <= 2) quality_choice_ = index;
  });
  mode_ = box(Ctl::kMode, "mode");
  mode_->addItems(
      {Utf8("Локальная сеть (IP)"), Utf8("Интернет через VPS (ID)")});
  // Index 1 selects the internet mode. The box stays disabled, and Refresh disables it again on
  // every pass.
  mode_->setCurrentIndex(1);
  mode_->setEnabled(false);
  connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The connection mode is fixed at start-up.
    if (index != 1 && !session_running_ && !local_preview_) {
      mode_->setCurrentIndex(1);
    }
  });

  auto check = [this](Ctl ctl, const char* name, const char* text) {
    auto* box = new QCheckBox(Utf8(text), this);
    box->setObjectName(QString::fromLatin1(name));
    // No fill of its own: the card the window paints shows through.
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, ui_colour::kText);
    box->setPalette(palette);
    widgets_[Index(ctl)] = box;
    return box;
  };
  autostart_ = check(Ctl::kAutostart, "autostart", kAutostartOptionText);
  start_in_tray_ = check(Ctl::kStartInTray, "startInTray", "Запускать в трее");

  address_list_ = new QListWidget(this);
  address_list_->setObjectName(QStringLiteral("addressList"));
  address_list_->setFlow(QListView::LeftToRight);
  address_list_->setWrapping(false);
  address_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  address_list_->setFrameShape(QFrame::NoFrame);
  widgets_[Index(Ctl::kAddressList)] = address_list_;

  // Edits and combo boxes: their own light fill, the window's text colour.
  for (QWidget* w :
       {static_cast<QWidget*>(own_id_), static_cast<QWidget*>(own_code_),
        static_cast<QWidget*>(partner_code_),
        static_cast<QWidget*>(partner_id_), static_cast<QWidget*>(local_ip_),
        static_cast<QWidget*>(quality_), static_cast<QWidget*>(mode_)}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, ui_colour::kEditFill);
    palette.setColor(QPalette::Button, ui_colour::kEditFill);
    palette.setColor(QPalette::Text, ui_colour::kText);
    palette.setColor(QPalette::ButtonText, ui_colour::kText);
    palette.setColor(QPalette::PlaceholderText, ui_colour::kSecondary);
    w->setPalette(palette);
    w->setFont(TextFont());
  }
  for (QLineEdit* edit : {own_id_, own_code_, partner_code_}) {
    edit->setAlignment(Qt::AlignCenter);
  }
  QPalette list_palette = address_list_->palette();
  list_palette.setColor(QPalette::Base, ui_colour::kBackground);
  address_list_->setPalette(list_palette);
}

DashButton* MainWindow::control(Ctl ctl) const {
  // qobject_cast returns nullptr for slots that hold a field, box or list, so callers must pass
  // the Ctl of a button.
  return qobject_cast<DashButton*>(widgets_[Index(ctl)]);
}

QWidget* MainWindow::widget(Ctl ctl) const { return widgets_[Index(ctl)]; }

// In Relayout a block row stands in for its owner: the owner is hidden and the row takes its
// rectangle. Passing nullptr gives the slot back to the owner.
void MainWindow::SetBlockRow(Ctl owner, QWidget* row) {
  block_rows_[Index(owner)] = row;
  if (row) row->setParent(this);
  Relayout();
}

void MainWindow::SetAccountPage(QWidget* page) {
  account_page_ = page;
  if (page) page->setParent(this);
  Relayout();
}

void MainWindow::SetViewWidget(QWidget* view) {
  view_widget_ = view;
  if (view) {
    view->setParent(this);
    view->lower();  // Under the top bar and its buttons.
  }
  Relayout();
}

void MainWindow::SetAddressListEmpty(bool empty) {
  // Relayout runs only on a real change.
  if (list_empty_ == empty) return;
  list_empty_ = empty;
  Relayout();
}

void MainWindow::SetFavouritesTab(bool favourites) {
  favourites_tab_ = favourites;
  control(Ctl::kRecentTab)->setChecked(!favourites);
  control(Ctl::kFavouritesTab)->setChecked(favourites);
  Relayout();
}

void MainWindow::SetAccountState(bool signed_in, bool request_in_flight,
                                 const QString& club_name) {
  signed_in_ = signed_in;
  account_request_ = request_in_flight;
  club_name_ = club_name;
  Refresh();
}

void MainWindow::SetAccountPageOpen(bool open) {
  // Calls that ask for the current state return early, so AccountPageToggled fires only on a
  // change.
  if (account_open_ == open) return;
  account_open_ = open;
  Relayout();
  emit AccountPageToggled(open);
}

void MainWindow::SetPublicId(const std::string& public_id) {
  public_id_ = public_id;
  Refresh();
}

void MainWindow::SetPermanentId(const std::string& permanent_id) {
  permanent_id_ = permanent_id;
  Refresh();
}

void MainWindow::SetPublicRouteState(PublicRouteState state) {
  route_state_ = state;
  Refresh();
}

QString MainWindow::OwnIdLabel() const {
  if (!internet_) return Utf8("IP этого компьютера");
  return Utf8(route_state_ == PublicRouteState::kUnavailable
                  ? kServiceUnavailable
                  : "ID этого компьютера");
}

bool MainWindow::view_active() const {
  return state_.viewer_session_active || state_.host_session_active ||
         local_preview_;
}

QString MainWindow::view_text() const { return view_text_; }

void MainWindow::set_view_text(const QString& text) {
  view_text_ = text;
  Relayout();
}

QString MainWindow::ViewLine() const {
  // A text set through set_view_text, such as a preview error, wins over the default hint.
  if (!view_text_.isEmpty()) return view_text_;
  return Utf8(session_running_
                  ? "Статус подключения указан выше. Доступ можно "
                    "остановить кнопкой «Стоп»."
                  : "«Пригласить» — показать этот ПК. «Подключиться» — "
                    "открыть приглашение другого ПК.");
}

uint64_t MainWindow::view_generation() const {
  // The start time of the current view in microseconds since the clock's epoch. It changes
  // whenever a session or preview starts and resets view_started_.
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      view_started_.time_since_epoch())
                      .count());
}

std::string MainWindow::shown_relay_id() const { return state_.internet_id(); }

void MainWindow::CopyToClipboard(const QString& text) {
  QApplication::clipboard()->setText(text);
}

void MainWindow::BeginConnection(bool host) {
  // connection_gate, when set, may veto the start; without one the connection starts directly.
  if (parts_.connection_gate && !parts_.connection_gate(host)) return;
  StartConnection(host);
}

void MainWindow::StartConnection(bool host) {
  // A second start while a session runs is ignored.
  if (session_running_) return;
  try {
    SessionRequest request;
    request.host = host;
    request.internet = internet_;
    if (host) {
      request.access_code = GenerateAccessCode();
      // The safety hotkey is registered once per run of host sessions. Its callback posts
      // EndSession through a queued call, and the QPointer check drops the call if the window is
      // gone by then.
      if (!hotkey_registered_) {
        QPointer<MainWindow> self(this);
        hotkey_registered_ = hotkey_.Register([self] {
          QMetaObject::invokeMethod(
              self,
              [self] {
                if (self) self->EndSession();
              },
              Qt::QueuedConnection);
        });
        // A failed registration aborts the start, and the catch below shows kHotkeyError.
        if (!hotkey_registered_) throw std::runtime_error(kHotkeyError);
      }
    } else {
      // NormaliseTarget and NormaliseCode may throw. In that case nothing below has run, so the
      // previous state stays.
      request.target = NormaliseTarget(partner_id_->currentText());
      request.access_code =
          NormaliseCode(WithoutSeparators(partner_code_->text().left(31)));
      request.remember = true;
    }
    // The preview is stopped and any previous session thread joined before the shared state is
    // reset for the new session.
    StopLocalPreview();
    JoinSession();
    state_.stop_requested = false;
    state_.stop_ordered = false;
    state_.approval_state = ApprovalState::kIdle;
    state_.exchange_permissions = 0;
    approval_shown_ = false;
    session_running_ = true;
    frames_ = 0;
    // The FPS count starts again from here for the new session.
    view_started_ = state_.Now();
    own_code_->setText(host ? Utf8(GroupForDisplay(request.access_code))
                            : QString());
    // The old session's relay ID is cleared so that it is not shown for the new one.
    state_.set_internet_id({});
    request_ = std::move(request);
    state_.PostStatus(host ? kHostStartStatus : kViewerStartStatus);
    Refresh();
    // runner_ is copied into the lambda, so later changes to runner_ do not reach this thread. The
    // thread reads request_, which is only replaced after the next start has joined it.
    SessionRunner runner = runner_;
    thread_ = std::make_unique<SessionThread>(
        request_, state_, &notifier_, [this, runner] {
          if (runner) runner(request_, state_, &notifier_);
        });
  } catch (const std::exception& e) {
    // On any failure the hotkey is released and the window returns to idle before the warning
    // shows.
    if (hotkey_registered_) hotkey_.Unregister();
    hotkey_registered_ = false;
    session_running_ = false;
    Refresh();
    QMessageBox::warning(this, Utf8(kStartErrorTitle), Utf8(e.what()));
  }
}

void MainWindow::EndSession() {
  // The stop is only requested, not awaited. OnSessionEnded finishes the teardown when the thread
  // reports the end.
  if (session_running_) {
    state_.RequestStop();
    state_.PostStatus(kStoppingStatus);
  }
  StopLocalPreview();
  settings_over_view_ = false;
  // Fullscreen is left through ToggleFullscreen so that the saved geometry comes back.
  if (fullscreen_) ToggleFullscreen();
  view_text_.clear();
  Refresh();
}

void MainWindow::StopLocalPreview() {
  if (!local_preview_) return;
  // The flag is cleared before the signal, so handlers see the preview as already stopped.
  local_preview_ = false;
  emit LocalPreviewChanged(false, false);
}

void MainWindow::Allow() {
  if (approval_->Approve()) Refresh();
}

void MainWindow::Deny() {
  if (approval_->Deny()) Refresh();
}

void MainWindow::ToggleSettings() {
  // Remote keys and buttons are released first, because the settings take over the view.
  if (parts_.release_remote_input) parts_.release_remote_input();
  if (fullscreen_) ToggleFullscreen();
  // Over an active view the settings open as an overlay; otherwise they open in the dashboard.
  if (view_active()) {
    settings_over_view_ = !settings_over_view_;
  } else {
    settings_open_ = !settings_open_;
  }
  Relayout();
}

void MainWindow::ToggleFullscreen() {
  // Fullscreen can only be entered while a view is active; leaving it is always possible.
  if (!fullscreen_ && !view_active()) return;
  settings_over_view_ = false;
  fullscreen_ = !fullscreen_;
  top_bar_revealed_ = false;
  if (fullscreen_) {
    // The normal geometry is saved here so that leaving fullscreen can restore it.
    saved_geometry_ = geometry();
    if (QScreen* screen = this->screen()) setGeometry(screen->geometry());
    showFullScreen();
  } else {
    showNormal();
    setGeometry(saved_geometry_);
  }
  control(Ctl::kFullscreen)
      ->setText(Utf8(fullscreen_ ? "Выйти • F11" : "На весь экран • F11"));
  Relayout();
  setFocus();
}

void MainWindow::SetTopBarRevealed(bool revealed) {
  // Only fullscreen has a hidden bar to reveal, and repeating the current value skips the
  // relayout.
  if (!fullscreen_ || revealed == top_bar_revealed_) return;
  top_bar_revealed_ = revealed;
  Relayout();
}

void MainWindow::ShowConnectionPage() {
  settings_open_ = false;
  SetAccountPageOpen(false);
  Relayout();
  QWidget* row = block_rows_[Index(Ctl::kPartnerId)];
  // In internet mode an installed block row for the partner ID takes focus in place of the combo
  // box.
  QWidget* target = internet_ && row ? row : partner_id_;
  target->setFocus();
}

void MainWindow::StartLocalPreview(bool my_screen) {
  if (session_running_) return;
  // Showing the own screen needs a Yes; any other answer returns.
  if (my_screen &&
      QMessageBox::question(
          this, Utf8("Локальный просмотр"),
          Utf8("Показать основной экран только в этом окне? Ничего не "
               "отправляется в сеть и не сохраняется."),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // A running preview is stopped first, so handlers see a stop before the new start.
  StopLocalPreview();
  frames_ = 0;
  view_started_ = state_.Now();
  local_preview_ = true;
  emit LocalPreviewChanged(true, my_screen);
  Refresh();
}

void MainWindow::RestoreAndRaise() {
  if (fullscreen_) {
    showFullScreen();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
}

void MainWindow::HideToTray() {
  // Without a working tray, hiding would leave no way back, so the window is raised instead.
  if (!tray_ || !tray_->Ensure()) {
    RestoreAndRaise();
    return;
  }
  if (parts_.release_remote_input) parts_.release_remote_input();
  hide();
  if (parts_.hide_chat) parts_.hide_chat();
}

void MainWindow::Quit() {
  // quitting_ makes closeEvent accept the close instead of hiding to the tray.
  quitting_ = true;
  Shutdown();
  close();
  QApplication::quit();
}

void MainWindow::Shutdown() {
  // The steps run in order: the tray icon is removed, the stop is requested, the hotkey is
  // released, and then the thread is joined, so the join waits on a session that has already been
  // told to stop.
  if (tray_) tray_->Remove();
  state_.RequestStop();
  if (hotkey_registered_) hotkey_.Unregister();
  hotkey_registered_ = false;
  JoinSession();
  StopLocalPreview();
}

void MainWindow::JoinSession() {
  // Join blocks until the session thread ends; the reset empties thread_, so a second call does
  // nothing.
  if (thread_) thread_->Join();
  thread_.reset();
}

void MainWindow::OnNotice(SessionNotice notice) {
  switch (notice.event) {
    case SessionEvent::kStatusChanged:
      OnStatusChanged();
      break;
    case SessionEvent::kSessionEnded:
      OnSessionEnded();
      break;
    case SessionEvent::kFrameReady:
      // Frames count toward the FPS only during a viewer session or a preview, not a host session.
      if (state_.viewer_session_active || local_preview_) ++frames_;
      // The view's handler of `Notice` takes the frame.
      if (!view_widget_) notifier_.TakeFrameReady();
      top_bar_->update();  // The FPS.
      break;
    case SessionEvent::kPointerChanged:
      // With no view widget, nothing else takes the pointer mark, so it is cleared here.
      if (!view_widget_) notifier_.TakePointerChanged();
      break;
    default:
      break;
  }
  // Every event is re-emitted, including those handled above, so the viewer sees each one after
  // the window has updated its own state.
  emit Notice(notice);
}

void MainWindow::OnStatusChanged() {
  SetTitleWithVersion();
  const bool waiting =
      session_running_ && state_.approval_state == ApprovalState::kPending;
  // Only the change to pending starts the waiting question and raises the window; approval_shown_
  // stops it from repeating.
  if (waiting && !approval_shown_) {
    approval_->StartWaiting();
    // The owner must see the partner's request, even from the tray.
    RestoreAndRaise();
  }
  approval_shown_ = waiting;
  const std::string relay_id = state_.internet_id();
  // Each new non-empty relay ID is logged once.
  if (relay_id != logged_relay_id_) {
    logged_relay_id_ = relay_id;
    if (!relay_id.empty()) state_.Log("Internet ID " + relay_id);
  }
  Refresh();
  if (tray_) tray_->UpdateTooltip();
}

void MainWindow::OnSessionEnded() {
  unsetCursor();
  // The thread has reported its end; joining waits for it to finish before the shared flags are
  // cleared.
  JoinSession();
  session_running_ = false;
  state_.viewer_session_active = false;
  state_.approval_state = ApprovalState::kIdle;
  approval_shown_ = false;
  if (hotkey_registered_) hotkey_.Unregister();
  hotkey_registered_ = false;
  state_.host_session_active = false;
  settings_over_view_ = false;
  if (fullscreen_) ToggleFullscreen();
  own_code_->clear();
  state_.set_internet_id({});
  const std::string status = state_.status_text();
  // Only a status of a live or stopping session is replaced by the session-over text; any other
  // status stays shown.
  if (StartsWith(status, "ИДЁТ") || StartsWith(status, "Подключено") ||
      StartsWith(status, "Доступ остановлен")) {
    state_.PostStatus(kSessionOverStatus);
  }
  Refresh();
  if (tray_) tray_->UpdateTooltip();
}

void MainWindow::SetTitleWithVersion() {
  setWindowTitle(Utf8(kTitle) + QStringLiteral(" · ") + Utf8(kProgramVersion));
}

void MainWindow::Refresh() {
  const bool running = session_running_;
  // Share and Connect need no running session and no account request in flight.
  const bool idle = !running && !account_request_;
  control(Ctl::kShare)->setEnabled(idle);
  control(Ctl::kConnect)->setEnabled(idle);
  mode_->setEnabled(false);

  if (internet_) {
    // A public ID the service does not know leads a partner nowhere.
    std::string id =
        route_state_ == PublicRouteState::kConfirmed ? public_id_ : "";
    if (id.empty()) id = permanent_id_;
    if (id.empty()) id = state_.internet_id();
    // The own ID is marked unavailable only when no ID is known at all and the service is
    // unavailable.
    own_id_unavailable_ =
        id.empty() && route_state_ == PublicRouteState::kUnavailable;
    own_id_->setText(id.empty() ? QStringLiteral("...")
                                : Utf8(GroupForDisplay(id)));
  } else {
    own_id_->setText(local_ip_->currentText());
  }

  const bool preview = local_preview_;
  control(Ctl::kVideoTest)->setEnabled(!running && !preview);
  control(Ctl::kMyScreen)->setEnabled(!running && !preview);
  control(Ctl::kEnd)->setEnabled(running || preview);
  for (Ctl ctl : {Ctl::kPartnerId, Ctl::kPartnerCode}) {
    widget(ctl)->setEnabled(!running);
    if (QWidget* row = block_rows_[Index(ctl)]) row->setEnabled(!running);
  }
  // Copy is offered only while the own code is shown.
  control(Ctl::kCopyCode)->setEnabled(running && !own_code_->text().isEmpty());
  control(Ctl::kSignOut)->setEnabled(!account_request_ && !running);
  control(Ctl::kAccount)->setEnabled(!account_request_ && !running);
  control(Ctl::kChat)->setEnabled(state_.chat_allowed);
  // Starting hidden needs a tray to come back from.
  const bool tray_host = !tray_ || tray_->available();
  start_in_tray_->setEnabled(tray_host);
  start_in_tray_->setToolTip(tray_host ? QString() : Utf8(kNoTrayHint));
  Relayout();
}

void MainWindow::Relayout() {
  LayoutInput in;
  in.client = size();
  in.internet = internet_;
  in.session_running = session_running_;
  in.view_active = view_active();
  in.settings_open = settings_open_;
  // Settings over the view count only while a view is active.
  in.settings_over_view = settings_over_view_ && in.view_active;
  in.account_open = account_open_;
  in.signed_in = signed_in_;
  in.approval_waiting =
      session_running_ && state_.approval_state == ApprovalState::kPending;
  in.list_empty = list_empty_;
  in.own_id_unavailable = own_id_unavailable_;
  in.favourites_tab = favourites_tab_;
  in.fullscreen = fullscreen_;
  in.top_bar_revealed = top_bar_revealed_;
  // The widest the text gets: the Host's hint, or the Viewer's frames per
  // second with three digits.
  in.top_bar_text_width =
      QFontMetrics(TextFont())
          .horizontalAdvance(state_.host_session_active
                                 ? TopBarText()
                                 : Utf8("Просмотр • 000 FPS"));
  layout_ = LayOutDashboard(in);
  // The count restarts when the view becomes active, which covers a preview or host session
  // started from idle.
  if (in.view_active && !view_was_active_) {
    // The view starts: the frames per second count from here.
    frames_ = 0;
    view_started_ = state_.Now();
  }
  view_was_active_ = in.view_active;

  control(Ctl::kSettings)
      ->setText(Utf8(settings_open_ || in.settings_over_view
                         ? "Скрыть настройки"
                         : "Настройки"));
  for (size_t i = 0; i < widgets_.size(); ++i) {
    const std::optional<QRect>& rect = layout_.controls[i];
    QWidget* owner = widgets_[i];
    QWidget* row = block_rows_[i];
    // When a block row is set, the owner is always hidden, and the row shows only when the layout
    // gives a rectangle.
    if (row) {
      owner->hide();
      if (rect) row->setGeometry(*rect);
      row->setVisible(rect.has_value());
      continue;
    }
    if (!rect) {
      owner->hide();
      continue;
    }
    // Fields sit inside the frame the window paints around them.
    const bool framed = qobject_cast<QLineEdit*>(owner) || owner == partner_id_;
    // The 2-pixel inset keeps line edits and the partner ID box inside the frame that the window
    // paints.
    owner->setGeometry(framed ? rect->adjusted(2, 2, -2, -2) : *rect);
    owner->show();
  }
  if (account_page_) {
    // The page sits inside its card with 32 px at the sides, 76 px at the top and 24 px at the
    // bottom.
    account_page_->setGeometry(layout_.account_card.adjusted(32, 76, -32, -24));
    account_page_->setVisible(layout_.account_page);
  }
  // The bar always spans the full width at kTopBarHeight; the layout only decides whether it
  // shows.
  top_bar_->setGeometry(0, 0, width(), kTopBarHeight);
  top_bar_->setVisible(layout_.top_bar);
  if (view_widget_) {
    view_widget_->setGeometry(layout_.view_area);
    view_widget_->setVisible(layout_.view);
  }
  update();
  // ViewChanged follows every layout, so the viewer's OnViewChanged resyncs the canvas each time.
  emit ViewChanged();
}

void MainWindow::resizeEvent(QResizeEvent*) { Relayout(); }

void MainWindow::FitToScreen() {
  // The offscreen platform's screen is a nominal one nothing is shown on.
  QScreen* screen = this->screen();
  // On the offscreen platform the window keeps its size and position.
  if (!screen || QGuiApplication::platformName() == "offscreen") return;
  // The room is the available area less the allowance. For example, a 1920×1040 area at 0,0 gives
  // a room of 1904×992 starting at x 8, y 40.
  const QRect room = screen->availableGeometry() - kFrameAllowance;
  // The minimum shrinks to fit the room, but never below the minimum width or kLeastClientHeight.
  setMinimumSize(
      kMinimumWindowSize.boundedTo(room.size())
          .expandedTo(QSize(kMinimumWindowSize.width(), kLeastClientHeight)));
  // The current size is cut down to the room, but never below the new minimum.
  resize(size().boundedTo(room.size()).expandedTo(minimumSize()));
  // Centred in that area (the position is the frame's): a window manager's
  // own placement may put it partly below the screen's edge.
  move(room.left() - kFrameAllowance.left() + (room.width() - width()) / 2,
       room.top() - kFrameAllowance.top() + (room.height() - height()) / 2);
}

// True only with a tray object whose Ensure succeeds.
bool MainWindow::TrayWorks() { return tray_ && tray_->Ensure(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // Without a tray to come back from, closing ends the program as "Выйти"
  // does: the session first.
  if (quitting_ || !TrayWorks()) {
    Shutdown();
    event->accept();
    // When quitting_ is set, Quit calls QApplication::quit itself.
    if (!quitting_) QApplication::quit();
    return;
  }
  // Otherwise the close is refused and the window goes to the tray, and any session keeps running.
  event->ignore();
  HideToTray();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Without a tray a minimised window stays on the task bar.
  if (event->type() == QEvent::WindowStateChange && isMinimized() &&
      TrayWorks()) {
    // The zero timer defers the hide until this event handler has returned.
    QTimer::singleShot(0, this, &MainWindow::HideToTray);
  }
}

QString MainWindow::TopBarText() const {
  if (state_.host_session_active) {
    return Utf8("Показ экрана • Ctrl+Alt+F10 — стоп");
  }
  const double seconds =
      std::chrono::duration<double>(state_.Now() - view_started_).count();
  // The FPS is the average since the view started. For example, 300 frames over 10 s gives 30 FPS,
  // and before any time has passed it shows 0.
  const int fps = seconds > 0 ? static_cast<int>(frames_ / seconds) : 0;
  return Utf8("Просмотр • ") + QString::number(fps) + QStringLiteral(" FPS");
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintClient(painter);
}

}  // namespace solvanexus
