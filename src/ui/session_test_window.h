#ifndef SOLVANEXUS_UI_SESSION_TEST_WINDOW_H_
#define SOLVANEXUS_UI_SESSION_TEST_WINDOW_H_

#include <chrono>
#include <memory>
#include <vector>

#include "platform/session_notifier.h"
#include "session/remote_pointer.h"
#include "session/session_state.h"
#include "session/viewer_input.h"
#include "session/viewer_session.h"

namespace solvanexus {

class MainWindow;
class ViewerCanvas;

// The program's main window for one side of a loopback measurement
// session, so that painting and input run as in a real session: a Viewer
// shows the partner's screen in its view (recording the painted count and
// the paint and interface times in the state's statistics) with the Host's
// pointer, and sends what is clicked or typed into it through `input`; a
// Host shows its view line under the top bar. The window is shown on the
// display when there is one, else on Qt's offscreen platform. Creates the
// program's Qt application when there is none yet. Window (calling) thread
// only; the notifier and the display may be used from any thread.
class SessionTestWindow {
 public:
  // The view area is 1280 × 720 pixels below the top bar.
  SessionTestWindow(SessionState& state, ViewerInput& input,
                    RemotePointerStore& pointer);
  ~SessionTestWindow();
  SessionTestWindow(const SessionTestWindow&) = delete;
  SessionTestWindow& operator=(const SessionTestWindow&) = delete;

  // Where a Viewer session announces frames and pointer changes, and the
  // frames it shows.
  SessionNotifier& notifier();
  FrameDisplay& display();
  MainWindow& window();
  ViewerCanvas& canvas();

  // Handles the window's events for `wait`; returns the frames shown for
  // the first time meanwhile, oldest first.
  std::vector<FramePtr> Pump(std::chrono::milliseconds wait);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_SESSION_TEST_WINDOW_H_
