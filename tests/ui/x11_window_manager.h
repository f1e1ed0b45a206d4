#ifndef SOLVANEXUS_TESTS_UI_X11_WINDOW_MANAGER_H_
#define SOLVANEXUS_TESTS_UI_X11_WINDOW_MANAGER_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/session_bus.h"

namespace solvanexus::testing {

class X11TestScreen;

// A private Xvfb with openbox managing it and a session bus of its own, for
// window tests that need a real window manager. Set as DISPLAY (and the
// session bus) for the toolkit. Stopped with the object.
class ManagedX11Screen {
 public:
  ManagedX11Screen();
  ~ManagedX11Screen();

  // True when the window (an X window ID) asks for the user's attention:
  // the urgency hint or the demands-attention state.
  bool DemandsAttention(unsigned long window);

 private:
  SessionBus bus_;
  std::unique_ptr<X11TestScreen> screen_;
  pid_t window_manager_ = -1;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_UI_X11_WINDOW_MANAGER_H_
