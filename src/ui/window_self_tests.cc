/*
 * Self-tests that drive the real main window through a DesktopShell. One opens a session and waits
 * for the Internet ID to show. The other seeds a private data folder with one LAN address and
 * checks the window's mode and history widgets, and each failed Require throws its message.
 */
#include "ui/window_self_tests.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <fstream>

#include "session/session_state.h"
#include "ui/address_book.h"
#include "ui/desktop_shell.h"
#include "ui/main_window.h"
#include "ui/window_checks.h"

namespace solvanexus {

bool RegistrationIdShown(const std::string& program,
                         std::chrono::milliseconds limit) {
  DesktopShell shell(program);
  shell.LoadInstallationIdentity();
  shell.CreateMainWindow();
  shell.StartPublicRoute();
  MainWindow& window = shell.window();
  window.show();
  window.BeginConnection(true);
  const auto id_shown = [&] {
    // The field is checked with its blanks stripped, and the session state must also hold an
    // Internet ID, so the field's text alone does not pass.
    return IsInternetId(WithoutBlanks(window.own_id_edit()->text())) &&
           IsInternetId(window.state().internet_id());
  };
  // A session that ends (the relay refused, say) shows no ID any more.
  PumpUntil(limit, [&] { return id_shown() || !window.session_running(); });
  // Checked again because PumpUntil also returns when the session ends or the limit passes.
  const bool shown = id_shown();
  // The session is ended and given up to 10 seconds to stop before the shell is destroyed,
  // whatever the result.
  window.EndSession();
  PumpUntil(std::chrono::seconds(10),
            [&] { return !window.session_running(); });
  return shown;
}

std::string RunProfileTest(const std::string& program) {
  PrivateProfile data;
  const auto support = data.path() / "Solvanexus-Support";
  std::filesystem::create_directories(support);
  std::ofstream(support / kLanHistoryFileName) << "192.168.1.10\n";

  DesktopShell shell(program);
  shell.CreateMainWindow();
  MainWindow& window = shell.window();
  QComboBox* mode = window.mode_box();
  Require(!mode->isEnabled() && mode->currentIndex() == 1,
          "Connection mode is not locked");
  // Choosing the LAN entry must be set back to the Internet entry.
  mode->setCurrentIndex(0);
  Require(mode->currentIndex() == 1, "Connection mode changed");

  QComboBox* partner = window.partner_id_box();
  Require(partner->count() == 0, "LAN history offered in Internet mode");
  QListWidget* list = window.address_list();
  Require(list->count() == 1 &&
              list->item(0)->data(Qt::UserRole).toString() == "L:192.168.1.10",
          "History is not this profile's");
  partner->setEditText("ABCD EF12 3456");
  window.partner_code_edit()->setText("7QMX4HTW");
  list->item(0)->setSelected(true);
  Require(partner->currentText() == "ABCD EF12 3456" &&
              window.partner_code_edit()->text() == "7QMX4HTW",
          "A LAN entry changed the partner");
  // Reached only when every Require passed, since each failure throws.
  return "{\"ok\":true,\"synthetic_only\":true,\"locked_mode\":true,"
         "\"isolated_history\":true}";
}

}  // namespace solvanexus
