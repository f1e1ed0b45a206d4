#ifndef SOLVANEXUS_UI_FORM_PARTS_H_
#define SOLVANEXUS_UI_FORM_PARTS_H_

#include <QObject>
#include <mutex>
#include <string>

#include "service/account_sign_in.h"
#include "service/device_enrollment.h"
#include "service/service_worker.h"
#include "ui/account_page.h"
#include "ui/address_book.h"
#include "ui/address_book_panel.h"
#include "ui/desktop_session.h"
#include "ui/enrollment_window.h"
#include "ui/main_window.h"
#include "ui/startup_options.h"
#include "ui/window_notifier.h"

namespace solvanexus {

// The forms of the main window, plugged into its hook points: the four ID
// and code block rows, the account card (sign-in, the check before each
// connection while signed in, sign-out), the address book (tabs,
// favourites, removal, the entry of each successful connection), the club
// enrolment window with its heartbeat, and the two start-up check boxes.
// A child of the window; its service answers come through a notifier of its
// own, which outlives the workers. Window thread.
class FormParts final : public QObject {
  Q_OBJECT

 public:
  FormParts(MainWindow& window, AccountApi api, AddressBook book,
            StartupOptions options);
  ~FormParts() override;

  // The real sessions: the account token for permanent IDs, and the entry
  // a Viewer session hands over at its first displayed update.
  void ConnectSession(DesktopSession& session);

  AccountSignIn& account() { return account_; }
  DeviceEnrollment& enrollment() { return enrollment_; }
  AddressBook& address_book() { return book_; }
  AccountPage& account_page() { return *page_; }
  // Created on the first "ПК клуба".
  EnrollmentWindow* enrollment_window() const { return enrollment_window_; }

 private:
  void OnNotice(SessionNotice notice);
  void OnWindowNotice(SessionNotice notice);
  // Whether the connection may start at once (signed out); signed in, the
  // account is checked first and the connection starts from the answer.
  bool GateConnection(bool host);
  void ShowEnrollmentWindow();
  void OnDeviceTimer();
  // A heartbeat now when the relay ID differs from the last one reported.
  void ReportRelayChange();
  void ReportAccountState();
  void ApplyStartupOption(bool autostart);
  void ShowStartupOptions();
  bool Busy() const;

  MainWindow& window_;
  WindowNotifier notifier_;
  AccountSignIn account_;
  DeviceEnrollment enrollment_;
  AddressBook book_;
  StartupOptions options_;
  AccountPage* page_;
  AddressBookPanel* panel_;
  EnrollmentWindow* enrollment_window_ = nullptr;
  std::string reported_relay_;  // With the last device heartbeat.
  std::mutex pending_mutex_;
  std::string pending_entry_;  // Guarded by pending_mutex_.
};

// The forms with the configured service, this user's address book folder
// and start-up options.
FormParts* InstallFormParts(MainWindow& window, DesktopSession& session);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_FORM_PARTS_H_
