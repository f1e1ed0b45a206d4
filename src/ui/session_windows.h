#ifndef SOLVANEXUS_UI_SESSION_WINDOWS_H_
#define SOLVANEXUS_UI_SESSION_WINDOWS_H_

#include <QObject>

#include "chat/chat.h"
#include "exchange/exchange.h"
#include "session/viewer_input.h"
#include "ui/chat_window.h"
#include "ui/desktop_session.h"
#include "ui/diagnostics_window.h"
#include "ui/exchange_window.h"
#include "ui/main_window.h"
#include "ui/system_clipboard.h"

namespace solvanexus {

// The session's own windows in the desktop program: the chat and its
// notifications, the file and clipboard exchange with the desktop
// clipboard, the diagnostics window (F9) and the local users window. Plugs
// them into the main window's parts and notices and the chat and exchange
// into every session the main window runs. A child of the main window,
// made once before it is shown. Window thread.
class SessionWindows final : public QObject {
  Q_OBJECT

 public:
  explicit SessionWindows(MainWindow& window);
  ~SessionWindows() override;

  // Adds the chat and the exchange to every session `session` runs.
  void ExtendSessions(DesktopSession& session);

  Chat& chat() { return chat_; }
  ChatController& chat_ui() { return chat_ui_; }
  ExchangeEngine& exchange() { return exchange_; }
  ExchangeUi& exchange_ui() { return exchange_ui_; }
  DiagnosticsWindow& diagnostics() { return *diagnostics_; }

 private:
  void OnNotice(const SessionNotice& notice);

  MainWindow& window_;
  SystemClipboard clipboard_;
  Chat chat_;
  ChatController chat_ui_;
  ExchangeEngine exchange_;
  EngineExchangeControls exchange_controls_{exchange_};
  ExchangeClipboardPush clipboard_push_{exchange_};  // Before a Ctrl+V.
  ExchangeUi exchange_ui_;
  DiagnosticsWindow* diagnostics_;  // Owned by the main window.
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_SESSION_WINDOWS_H_
