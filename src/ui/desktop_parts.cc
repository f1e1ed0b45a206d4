#include "ui/desktop_parts.h"

#include "ui/form_parts.h"
#include "ui/main_viewer.h"
#include "ui/session_windows.h"

namespace solvanexus {

void InstallDesktopParts(MainWindow& window, DesktopSession& session) {
  // The forms: the ID and code block rows, the account card, the address
  // book, the enrolment window and the start-up options.
  InstallFormParts(window, session);
  // The chat, exchange, diagnostics and local users windows, and the chat
  // and exchange of every session (a child of the window).
  (new SessionWindows(window))->ExtendSessions(session);
  // The viewer in the window's view area and the local preview worker.
  new MainViewer(window, session.viewer_input(), session.remote_pointer());
}

}  // namespace solvanexus
