#ifndef SOLVANEXUS_SESSION_HOST_CONTEXT_H_
#define SOLVANEXUS_SESSION_HOST_CONTEXT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "net/lan.h"
#include "net/secure_channel.h"
#include "platform/screen_capturer.h"
#include "session/flow_control.h"
#include "session/session_state.h"

namespace solvanexus {

// The pieces of a running Host session that other layers provide: pointer
// sampling, input injection and its gate, chat, the file and clipboard
// exchange. Each is a function (or, for the exchange, its engine) so that
// the session controller stays independent of how they are built; an empty
// one means the piece is absent (no pointer updates, no chat, exchange
// messages dropped).
struct HostParts {
  // Streaming thread: a `PointerUpdate` payload when one is due, else empty.
  std::function<std::vector<std::uint8_t>()> sample_pointer;
  // Receiver thread: validates one `InputEvent` payload (throwing its
  // messages) and injects it while the gate is open.
  std::function<void(std::span<const std::uint8_t>)> inject_input;
  // Opens the input gate at confirmation (rights, synthetic); closes it and
  // releases everything held. Both take the input lock.
  std::function<void(int, bool)> open_input_gate;
  std::function<void()> close_input_gate;
  // Receiver thread: one incoming `ChatMessage` payload.
  std::function<void(std::span<const std::uint8_t>)> receive_chat;
  // Streaming thread: sends what the chat queue holds (rights given).
  std::function<void(SecureChannel&, int)> send_chat;
  // Session thread at the start of streaming: a system line for the chat
  // transcript.
  std::function<void(std::string_view)> add_chat_line;
  // Streaming thread, before every capture: the user's quality preset (a
  // change makes the next update a keyframe). Empty: the high preset.
  std::function<QualityPreset()> quality_preset;
  // Enabled with the owner's permissions in an approved Internet session;
  // the receiver hands it `Exchange` payloads, the streaming loop sends its
  // messages once the session is confirmed; disabled when the session ends.
  ExchangeEngine* exchange = nullptr;
};

// Button events the control receiver has seen, for the input echo and the
// pacing of the streaming loop. Guarded by the state's `session_lock`.
struct HostClicks {
  std::uint32_t position = 0;  // x × 65536 + y of the latest button event.
  std::int64_t time_us = 0;    // Its steady-clock time; 0 before any.
  std::int64_t echoed_us = 0;  // Time of the latest click already echoed.
  std::uint32_t button_events = 0;
  std::uint32_t input_events = 0;  // Accepted input events of any kind.
};

// What the control receiver and the streaming loop of one Host session
// share; lives for the whole streaming phase.
struct HostContext {
  SessionState& state;
  SecureChannel& channel;
  std::shared_ptr<lan::Socket> socket;
  FlowControl& flow;
  const HostParts& parts;
  int rights = 0;
  bool extended = false;
  bool synthetic = false;
  std::atomic<bool> confirmed{false};
  HostClicks clicks;  // Guarded by state.session_lock.
};

// Microseconds of `time` on the steady clock.
inline std::int64_t SteadyMicros(std::chrono::steady_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             time.time_since_epoch())
      .count();
}

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_HOST_CONTEXT_H_
