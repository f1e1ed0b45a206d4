/*
 * Attaches the chat, the file and text exchange and the diagnostics windows to the main window and
 * to every session. The constructor builds the hooks from the window's state and notifier, then
 * fills in the window's part callbacks. ExtendSessions chains chat and exchange onto each Host and
 * Viewer session. OnNotice refreshes both windows after the main window has handled a notice.
 */
#include "ui/session_windows.h"

#include <string_view>

#include "net/packet.h"
#include "net/secure_channel.h"
#include "ui/dash_button.h"
#include "ui/local_users_window.h"
#include "ui/tray_icon.h"

namespace solvanexus {
namespace {

Chat::Hooks ChatHooksOf(MainWindow& window) {
  SessionState& state = window.state();
  Chat::Hooks hooks;
  hooks.notifier = &window.notifier();
  // The state is captured by reference, so it must outlive the chat object.
  hooks.stopping = [&state] { return state.stop_requested.load(); };
  hooks.wake_sender = [&state] { state.WakeAll(); };
  return hooks;
}

ExchangeHooks ExchangeHooksOf(MainWindow& window, Clipboard& clipboard) {
  SessionState& state = window.state();
  ExchangeHooks hooks;
  hooks.notifier = &window.notifier();
  hooks.stopping = [&state] { return state.stop_requested.load(); };
  hooks.wake_sender = [&state] { state.WakeAll(); };
  hooks.clipboard = &clipboard;
  return hooks;
}

ChatHooks ChatUiHooksOf(MainWindow& window) {
  ChatHooks hooks;
  hooks.main_window = &window;
  // Here tray mode means only that a tray host was set; it does not check whether an icon is
  // shown.
  hooks.tray_mode = [&window] { return window.tray() != nullptr; };
  hooks.show_tray_balloon = [&window](const QString& title,
                                      const QString& text) {
    if (window.tray()) window.tray()->ShowBalloon(title, text);
  };
  hooks.release_all_input = [&window] {
    if (window.parts().release_remote_input) {
      window.parts().release_remote_input();
    }
  };
  hooks.set_chat_button_text = [&window](const QString& caption) {
    window.control(Ctl::kChat)->setText(caption);
  };
  return hooks;
}

ExchangeWindowHooks ExchangeUiHooksOf(MainWindow& window) {
  ExchangeWindowHooks hooks;
  hooks.main_window = &window;
  hooks.set_files_button_enabled = [&window](bool enabled) {
    window.control(Ctl::kExchange)->setEnabled(enabled);
  };
  return hooks;
}

// The chat's share of a session: a fresh transcript when it starts, chat
// allowed from the approved rights when streaming starts.
template <typename Parts>
void AddChat(Parts& parts, Chat& chat, SessionState& state) {
  // The transcript is cleared when a session's parts are assembled, so a new session never shows
  // the previous one's lines.
  chat.ResetChat();
  parts.receive_chat = [&chat](std::span<const std::uint8_t> payload) {
    chat.ReceiveChat(payload);
  };
  // Sending goes through SendChatStep with the session's rights, which passes each text to the
  // channel as a kChatMessage packet.
  parts.send_chat = [&chat](PacketChannel& channel, int rights) {
    chat.SendChatStep(rights, [&channel](std::span<const std::uint8_t> text) {
      SendPacket(channel, PacketType::kChatMessage, text);
    });
  };
  parts.add_chat_line = [&chat, &state](std::string_view line) {
    // Reads the chat permission from the state again before writing the line as an outgoing entry.
    chat.set_chat_allowed(state.chat_allowed);
    chat.AppendTranscript(line, /*incoming=*/false);
  };
}

}  // namespace

SessionWindows::SessionWindows(MainWindow& window)
    : QObject(&window),
      window_(window),
      chat_(ChatHooksOf(window)),
      chat_ui_(chat_, ChatUiHooksOf(window)),
      // Its window asks this computer's user before a file is replaced.
      exchange_(ExchangeHooksOf(window, clipboard_), {.ask_replace = true}),
      exchange_ui_(exchange_controls_, ExchangeUiHooksOf(window)),
      diagnostics_(new DiagnosticsWindow(window.state(), &window)) {
  SessionState& state = window.state();
  // A stop hook on the shared state turns chat off whenever a session stops.
  state.AddStopHook([this] { chat_.set_chat_allowed(false); });

  // Copies the window's current parts so members set by others survive, then adds the window
  // openers and stores the set back. A later set_parts would replace them.
  MainWindowParts parts = window.parts();
  parts.open_chat = [this] { chat_ui_.ShowChatWindow(true, true); };
  parts.open_exchange = [this] { exchange_ui_.ShowExchangeWindow(true); };
  parts.open_diagnostics = [this] { diagnostics_->ShowDiagnostics(true); };
  parts.open_local_users = [this] {
    LocalAccessRecord record;
    OpenLocalUsersWindow(record, &window_);
  };
  parts.hide_chat = [this] {
    if (chat_ui_.window()) chat_ui_.window()->hide();
  };
  window.set_parts(std::move(parts));
  connect(&window, &MainWindow::Notice, this,
          [this](SessionNotice notice) { OnNotice(notice); });

  // Brings both windows in line with the current state before any notice arrives.
  exchange_ui_.RefreshExchangeUi();
  chat_ui_.RefreshChatWindow();
}

SessionWindows::~SessionWindows() = default;

void SessionWindows::ExtendSessions(DesktopSession& session) {
  session.viewer_input().set_clipboard(&clipboard_push_);
  // The earlier extender is moved out and called first, so extenders chained before this one keep
  // running and chat and exchange are added after them.
  auto host = std::move(session.extend_host);
  session.extend_host = [this, host,
                         &state = window_.state()](HostParts& parts) {
    if (host) host(parts);
    AddChat(parts, chat_, state);
    parts.exchange = &exchange_;
  };
  auto viewer = std::move(session.extend_viewer);
  session.extend_viewer = [this, viewer,
                           &state = window_.state()](ViewerParts& parts) {
    if (viewer) viewer(parts);
    AddChat(parts, chat_, state);
    parts.exchange = &exchange_;
  };
}

// Only transcript, exchange and session-end notices matter here. A session end refreshes both
// windows, and every other notice is ignored.
void SessionWindows::OnNotice(const SessionNotice& notice) {
  switch (notice.event) {
    case SessionEvent::kTranscriptChanged:
      chat_ui_.OnChatNotification(notice.incoming, notice.epoch);
      break;
    case SessionEvent::kSessionEnded:
      chat_ui_.RefreshChatWindow();
      exchange_ui_.OnExchangeNotice();
      break;
    case SessionEvent::kExchangeChanged:
      exchange_ui_.OnExchangeNotice();
      break;
    default:
      break;
  }
}

}  // namespace solvanexus
