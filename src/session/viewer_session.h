#ifndef SOLVANEXUS_SESSION_VIEWER_SESSION_H_
#define SOLVANEXUS_SESSION_VIEWER_SESSION_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "input/input_event.h"
#include "net/lan.h"
#include "net/packet_channel.h"
#include "net/secure_channel.h"
#include "platform/session_notifier.h"
#include "session/session_handshake.h"
#include "session/session_request.h"
#include "session/session_state.h"
#include "video/frame.h"

namespace solvanexus {

// The frame a Viewer shows: replaced by the receive thread, read by the
// window after a "frame ready" notice. Thread-safe.
class FrameDisplay {
 public:
  explicit FrameDisplay(SessionNotifier* notifier = nullptr)
      : notifier_(notifier) {}

  // Receive thread: shows `frame` and tells the window (coalesced).
  void Publish(FramePtr frame);
  // Window thread: the frame to paint (null before the first one). Takes
  // the pending notice first so a later frame announces itself again.
  FramePtr Take();
  // Any thread: the frame shown now.
  FramePtr Current() const;

 private:
  SessionNotifier* const notifier_;
  mutable std::mutex lock_;
  FramePtr frame_;  // Guarded by lock_.
};

// The pieces of a running Viewer session that other layers provide; an
// empty function means the piece is absent.
struct ViewerParts {
  // Receive thread: applies one `PointerUpdate` payload to the shared
  // pointer state (throwing the reader's messages).
  std::function<void(std::span<const std::uint8_t>)> apply_pointer;
  // Sender thread, `session_lock` held: moves the queued input events out
  // (not called while the exchange sends clipboard text).
  std::function<std::vector<InputEvent>()> take_input;
  // Receive thread, at the first displayed update (before the session
  // shows as active): the rights the Host granted.
  std::function<void(int rights)> connected;
  std::function<void(std::span<const std::uint8_t>)> receive_chat;
  std::function<void(PacketChannel&, int)> send_chat;
  std::function<void(std::string_view)> add_chat_line;
  // Enabled with the granted permissions in an approved Internet session;
  // the receive loop hands it `Exchange` payloads (after the first update),
  // the sender sends its messages; disabled when the session ends. The
  // sender leaves the input queue (`take_input`) alone while it
  // SendingClipboard().
  ExchangeEngine* exchange = nullptr;
  // First displayed update of a remembered session: the address-book entry
  // ("I:" or "L:" + target) to save.
  std::function<void(std::string_view)> remember;
};

// Limits of what a Host may send; tests shorten the window.
struct ViewerLimits {
  std::chrono::milliseconds rate_window{1000};
  int max_packets = 120;
  std::uint64_t max_bytes = 12'000'000;
  std::chrono::milliseconds sender_wake{20};
  std::chrono::milliseconds internet_keepalive{1000};
  std::chrono::milliseconds relay_rtt_interval{1000};
};

struct ViewerSessionOptions {
  HandshakeOptions handshake;
  ViewerLimits limits;
};

// An admitted session's stream, as the handshake hands it on.
struct ViewerLink {
  PacketChannel& channel;
  // Carries `channel`; shutting it down wakes the receive loop.
  lan::Socket& socket;
  int rights = 0;
  bool extended = false;
  int exchange_permissions = 0;  // What the owner granted.
};

// The whole Viewer session on the calling (session) thread: the handshake
// (see ViewerHandshake), then the sender thread (`SessionConfirm` once the
// first update is shown, input, the newest `FrameAck`, chat, keepalives:
// at once in LAN sessions when nothing else went out, once a second over
// the Internet) and the receive loop, which decodes each update onto the
// previous frame, publishes it to `display` and acknowledges it, applies
// pointer updates and hands chat on. Failures: "Video rate exceeded" (more
// than 120 packets or 12,000,000 bytes within one second), "Exchange before
// session", "Chat not permitted or rate exceeded", "Pointer requires view
// permission", "Unsupported video packet", the decoders' and the
// handshake's messages. The access code and password are wiped at the end.
// Returns normally after a stop request.
void RunViewerSession(SessionRequest& request, SessionState& state,
                      const ViewerParts& parts, FrameDisplay& display,
                      SessionNotifier* notifier = nullptr,
                      const ViewerSessionOptions& options = {});

// RunViewerSession after its handshake: the sender thread and the receive
// loop over `link`. A failed send only shuts the socket down, so the
// receive loop fails with its own error (a closed channel: "Connection
// closed or timed out") and the session ends with it, never as a stop.
// Returns normally after a stop request; otherwise throws the receive
// loop's error.
void StreamViewerSession(const SessionRequest& request, SessionState& state,
                         const ViewerLink& link, const ViewerParts& parts,
                         FrameDisplay& display,
                         SessionNotifier* notifier = nullptr,
                         const ViewerLimits& limits = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_VIEWER_SESSION_H_
