#ifndef SOLVANEXUS_SESSION_HOST_SESSION_H_
#define SOLVANEXUS_SESSION_HOST_SESSION_H_

#include <functional>
#include <memory>

#include "platform/screen_capturer.h"
#include "session/control_receiver.h"
#include "session/flow_control.h"
#include "session/host_context.h"
#include "session/session_handshake.h"
#include "session/session_request.h"
#include "session/session_state.h"
#include "session/streaming_loop.h"

namespace solvanexus {

// Limits of a Host session; the defaults are the product's, tests shorten
// them. `flow.extended`, `adaptive` and `confirmed` are set by the session.
struct HostSessionOptions {
  HandshakeOptions handshake;
  FlowOptions flow;
  StreamingOptions streaming;
  // The real screen (non-synthetic sessions and "real_screen" tests).
  std::function<std::unique_ptr<ScreenCapturer>()> make_capturer;
};

// The whole Host session on the calling (session) thread: the handshake
// (see HostHandshake), then, once approved, the running session: the
// active and chat flags, the chat start line, the running banner, the flow
// control (confirmed from the start in synthetic sessions), the control
// receiver on a second thread and the streaming loop on this one. When the
// loop ends the stop flag is set, the socket shut down, the receiver joined
// and the channel closed. Returns normally after a stop request, a denial
// or a Viewer that broke the rules (logged by the receiver); throws the
// reason of any other failure.
void RunHostSession(SessionRequest& request, SessionState& state,
                    const HostParts& parts,
                    const HostSessionOptions& options = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_HOST_SESSION_H_
