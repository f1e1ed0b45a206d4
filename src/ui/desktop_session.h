#ifndef SOLVANEXUS_UI_DESKTOP_SESSION_H_
#define SOLVANEXUS_UI_DESKTOP_SESSION_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/input_injector.h"
#include "platform/pointer_source.h"
#include "session/host_context.h"
#include "session/pointer_sender.h"
#include "session/remote_pointer.h"
#include "session/session_request.h"
#include "session/session_state.h"
#include "session/viewer_input.h"
#include "session/viewer_session.h"
#include "ui/main_window.h"

namespace solvanexus {

class HostInput;

// What the desktop program's real sessions run with, made once for the
// program's life: the desktop's input injector, pointer and the Viewer's
// input queue and remote pointer. `Runner` is the main window's session
// runner: a Host streams the real screen through the configured relay at
// the window's quality choice (read before every capture); a Viewer
// resolves the partner's Internet ID through the club service, joins
// it and shows its screen in the window's frame display. Other parts of the
// program add their pieces (chat, exchange) through `extend_host` and
// `extend_viewer`.
class DesktopSession {
 public:
  // Throws the platform's messages when the desktop offers no input
  // injection or pointer.
  DesktopSession(SessionState& state, MainWindow& window);
  ~DesktopSession();

  SessionRunner Runner();

  ViewerInput& viewer_input() { return viewer_input_; }
  RemotePointerStore& remote_pointer() { return remote_pointer_; }

  std::function<void(HostParts&)> extend_host;
  std::function<void(ViewerParts&)> extend_viewer;
  // The club account's token for permanent IDs ("" when signed out).
  std::function<std::string()> account_token;

 private:
  void RunHost(SessionRequest& request, SessionState& state);
  void RunViewer(SessionRequest& request, SessionState& state,
                 SessionNotifier* notifier);

  MainWindow& window_;
  std::unique_ptr<InputInjector> injector_;
  std::unique_ptr<HostInput> host_input_;
  std::unique_ptr<PointerSource> pointer_source_;
  std::atomic<int> rights_{0};
  ViewerInput viewer_input_;
  RemotePointerStore remote_pointer_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DESKTOP_SESSION_H_
