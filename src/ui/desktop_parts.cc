#include "ui/desktop_parts.h"

#include "ui/block_input.h"
#include "ui/session_windows.h"

namespace solvanexus {

void InstallDesktopParts(MainWindow& window, DesktopSession& session) {
  // The ID and code inputs: rows of four-character blocks over their owners.
  window.SetBlockRow(Ctl::kPartnerId,
                     new BlockRow(window.partner_id_box()->lineEdit(), 3,
                                  /*read_only=*/false, 270));
  window.SetBlockRow(Ctl::kPartnerCode,
                     new BlockRow(window.partner_code_edit(), 2,
                                  /*read_only=*/false, 273));
  window.SetBlockRow(Ctl::kOwnId, new BlockRow(window.own_id_edit(), 3,
                                               /*read_only=*/true, 275));
  window.SetBlockRow(Ctl::kOwnCode, new BlockRow(window.own_code_edit(), 2,
                                                 /*read_only=*/true, 278));
  // The chat, exchange, diagnostics and local users windows, and the chat
  // and exchange of every session (a child of the window).
  (new SessionWindows(window))->ExtendSessions(session);
}

}  // namespace solvanexus
