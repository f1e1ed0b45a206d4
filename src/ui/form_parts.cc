/*
 * Builds the main window's forms and wires them into it. The constructor puts block rows over the
 * ID and code fields, installs the account page, the address book panel and the start-up boxes,
 * and then adds the enrolment, heartbeat and connection-gate hooks to the window's parts. Service
 * answers arrive as notices from the class's own notifier and are handled in OnNotice. Session
 * status notices from the window refresh what may be edited. A Viewer session's remembered entry
 * crosses from the session thread through a mutex-guarded string and a notice.
 */
#include "ui/form_parts.h"

#include <QCheckBox>
#include <QMessageBox>
#include <cstdlib>

#include "platform/machine_identity.h"
#include "ui/block_input.h"

namespace solvanexus {

FormParts::FormParts(MainWindow& window, AccountApi api, AddressBook book,
                     StartupOptions options)
    : QObject(&window),
      window_(window),
      account_(notifier_, api),
      enrollment_(notifier_, api),
      book_(std::move(book)),
      options_(std::move(options)) {
  // The ID and code rows stand where their owner controls would.
  window.SetBlockRow(
      Ctl::kPartnerId,
      new BlockRow(window.partner_id_box()->lineEdit(), 3, false, 270));
  window.SetBlockRow(Ctl::kPartnerCode,
                     new BlockRow(window.partner_code_edit(), 2, false, 273));
  window.SetBlockRow(Ctl::kOwnId,
                     new BlockRow(window.own_id_edit(), 3, true, 275));
  window.SetBlockRow(Ctl::kOwnCode,
                     new BlockRow(window.own_code_edit(), 2, true, 278));

  // The page and panel must exist before the ReportAccountState call at the end of the
  // constructor, which uses both.
  page_ = new AccountPage(account_);
  window.SetAccountPage(page_);
  connect(page_, &AccountPage::Changed, this, &FormParts::ReportAccountState);
  connect(&window, &MainWindow::SignOutRequested, page_, &AccountPage::SignOut);
  // Opening the page while signed out moves the focus to the login field.
  connect(&window, &MainWindow::AccountPageToggled, this, [this](bool open) {
    account_.set_account_page_open(open);
    if (open && !account_.signed_in()) page_->FocusLogin();
  });

  book_.Load();
  AddressBookControls controls;
  controls.list = window.address_list();
  controls.recent_tab = window.control(Ctl::kRecentTab);
  controls.favourites_tab = window.control(Ctl::kFavouritesTab);
  controls.favourite = window.control(Ctl::kFavourite);
  controls.remove = window.control(Ctl::kRemoveEntry);
  controls.partner_box = window.partner_id_box();
  controls.partner_code = window.partner_code_edit();
  // The panel gets Busy (a running session or an account request in flight) as its first predicate
  // and a second predicate that always answers true.
  panel_ = new AddressBookPanel(
      book_, controls, [this] { return Busy(); }, [] { return true; }, &window);
  connect(panel_, &AddressBookPanel::ListEmptyChanged, &window,
          &MainWindow::SetAddressListEmpty);
  connect(panel_, &AddressBookPanel::TabChanged, &window,
          &MainWindow::SetFavouritesTab);
  connect(panel_, &AddressBookPanel::PartnerChosen, &window,
          &MainWindow::Refresh);
  panel_->FillAddressList();
  connect(window.autostart_box(), &QCheckBox::clicked, this,
          [this] { ApplyStartupOption(true); });
  connect(window.start_in_tray_box(), &QCheckBox::clicked, this,
          [this] { ApplyStartupOption(false); });
  ShowStartupOptions();

  // Copies the window's current parts, fills in three hooks and hands the copy back, so hooks
  // already set on the window are kept.
  MainWindowParts parts = window.parts();
  parts.open_enrollment = [this] { ShowEnrollmentWindow(); };
  parts.device_heartbeat = [this] { OnDeviceTimer(); };
  parts.connection_gate = [this](bool host) { return GateConnection(host); };
  window.set_parts(std::move(parts));

  connect(&notifier_, &WindowNotifier::Notice, this, &FormParts::OnNotice);
  connect(&window, &MainWindow::Notice, this, &FormParts::OnWindowNotice);
  // Runs once at start so the window's account state, the page and the panel match the newly built
  // objects.
  ReportAccountState();
}

FormParts::~FormParts() { enrollment_.SetDeviceToken({}); }

void FormParts::ConnectSession(DesktopSession& session) {
  session.account_token = [this] { return account_.token(); };
  // The first displayed update of a remembered Viewer session hands over
  // its entry (on the session thread).
  auto previous = session.extend_viewer;
  // Chains onto any extend_viewer hook installed earlier rather than replacing it, then adds
  // remember to the Viewer's parts.
  session.extend_viewer = [this, previous](ViewerParts& parts) {
    if (previous) previous(parts);
    // Runs on the session thread. Only the string is touched under the mutex, and a notice carries
    // the work to kSaveAddressBookEntry. A second entry that arrives before that notice is handled
    // replaces the first.
    parts.remember = [this](std::string_view entry) {
      {
        std::lock_guard lock(pending_mutex_);
        pending_entry_ = entry;
      }
      notifier_.SaveAddressBookEntry();
    };
  };
}

bool FormParts::Busy() const {
  return window_.session_running() || account_.in_flight();
}

void FormParts::ReportAccountState() {
  window_.SetAccountState(account_.signed_in(), account_.in_flight(),
                          QString::fromStdU16String(account_.club_name()));
  window_.SetAccountPageOpen(account_.account_page_open());
  page_->Refresh(window_.session_running());
  panel_->Refresh();
}

// Calls ReportAccountState between the decision and the return, so the window shows any account
// request the call has just started.
bool FormParts::GateConnection(bool host) {
  const AccountSignIn::Next next =
      account_.BeginConnection(host, window_.session_running());
  ReportAccountState();
  return next != AccountSignIn::Next::kNothing;
}

void FormParts::OnNotice(SessionNotice notice) {
  switch (notice.event) {
    // This answer can carry the connection that GateConnection postponed. kStartHost starts a
    // Host; any other value except kNothing starts a Viewer.
    case SessionEvent::kAccountAnswer: {
      const AccountSignIn::Next next =
          page_->OnAccountAnswer(window_.session_running());
      ReportAccountState();
      if (next != AccountSignIn::Next::kNothing) {
        window_.StartConnection(next == AccountSignIn::Next::kStartHost);
      }
      return;
    }
    case SessionEvent::kDeviceAnswer:
      // A true result ends the running session before the permanent ID shown in the window is
      // updated.
      if (enrollment_.OnDeviceAnswer(DeviceEnrollment::Clock::now())) {
        window_.EndSession();
      }
      window_.SetPermanentId(enrollment_.permanent_id());
      if (enrollment_window_) enrollment_window_->Refresh();
      ReportRelayChange();  // The relay ID may have moved meanwhile.
      return;
    case SessionEvent::kSaveAddressBookEntry: {
      std::string entry;
      {
        std::lock_guard lock(pending_mutex_);
        // The swap leaves pending_entry_ empty, so a repeated notice finds an empty string instead
        // of the same entry.
        entry.swap(pending_entry_);
      }
      panel_->RememberSuccessfulPeer(entry);
      return;
    }
    default:
      return;
  }
}

void FormParts::OnWindowNotice(SessionNotice notice) {
  // Session starts and ends change what may be edited.
  if (notice.event == SessionEvent::kStatusChanged ||
      notice.event == SessionEvent::kSessionEnded) {
    page_->Refresh(window_.session_running());
    panel_->Refresh();
    ReportRelayChange();
  }
}

void FormParts::ShowEnrollmentWindow() {
  // Created once, with the main window as parent, and reused each time it is opened later.
  if (!enrollment_window_) {
    enrollment_window_ = new EnrollmentWindow(
        enrollment_, [this] { return window_.session_running(); }, &window_);
  }
  enrollment_window_->ShowAndRaise();
}

void FormParts::OnDeviceTimer() {
  // The relay ID the Host waits on (or none), as the public route reports.
  const std::string relay = window_.state().internet_id();
  // Read before OnTimer so the code can tell whether this tick started a request. Only in that
  // case is relay recorded as reported.
  const bool idle = !enrollment_.in_flight();
  // A true result ends the session and clears the permanent ID shown.
  if (enrollment_.OnTimer(DeviceEnrollment::Clock::now(), relay)) {
    window_.EndSession();
    window_.SetPermanentId({});
  }
  if (idle && enrollment_.in_flight()) reported_relay_ = relay;
  if (enrollment_window_) enrollment_window_->Refresh();
}

void FormParts::ReportRelayChange() {
  // A Viewer resolves the permanent ID while the Host waits: a new relay ID
  // goes out at once, not with the next 15-second tick.
  const std::string relay = window_.state().internet_id();
  // reported_relay_ changes only when a heartbeat actually went out. If it did not start, the next
  // call sees the same difference and tries again.
  if (relay == reported_relay_ || enrollment_.in_flight()) return;
  enrollment_.SendDeviceHeartbeat(relay);
  if (enrollment_.in_flight()) reported_relay_ = relay;
}

// Saves the checked state of the box that was clicked. Both boxes are then reloaded from the
// stored options, so a failed save puts the box back to the stored state.
void FormParts::ApplyStartupOption(bool autostart) {
  const bool saved =
      autostart
          ? options_.ApplyAutostart(window_.autostart_box()->isChecked())
          : options_.ApplyStartInTray(window_.start_in_tray_box()->isChecked());
  if (!saved) {
    QMessageBox::warning(&window_, QStringLiteral("Solvanexus"),
                         QStringLiteral("Не удалось сохранить настройку "
                                        "Windows."));
  }
  ShowStartupOptions();
}

void FormParts::ShowStartupOptions() {
  window_.autostart_box()->setChecked(options_.IsAutostartRegistered());
  window_.start_in_tray_box()->setChecked(options_.IsStartInTray());
}

// Uses the configured account service, an address book in the folder built from environment
// variables, and the default start-up options. The window becomes the parent of the object, and
// ConnectSession follows construction.
FormParts* InstallFormParts(MainWindow& window, DesktopSession& session) {
  auto* parts = new FormParts(
      window, DefaultAccountApi(),
      AddressBook(AddressBookFolder(
          [](const char* name) -> const char* { return std::getenv(name); })),
      DefaultStartupOptions());
  parts->ConnectSession(session);
  return parts;
}

}  // namespace solvanexus
