#ifndef SOLVANEXUS_UI_DESKTOP_PARTS_H_
#define SOLVANEXUS_UI_DESKTOP_PARTS_H_

#include "ui/desktop_session.h"
#include "ui/main_window.h"

namespace solvanexus {

// Plugs the program's other windows and views into the main window: the
// block inputs, the account page, the address book, the chat, exchange,
// diagnostics, local users and enrolment windows, the viewer view and the
// local preview worker (`MainWindow::set_parts`, `SetBlockRow`,
// `SetAccountPage`, `SetViewWidget`, the `Notice` signal, and the
// session's `extend_host` / `extend_viewer`). Called once, right after the
// main window is made and before it is shown. Window thread.
void InstallDesktopParts(MainWindow& window, DesktopSession& session);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DESKTOP_PARTS_H_
