#ifndef SOLVANEXUS_SESSION_CONTROL_RECEIVER_H_
#define SOLVANEXUS_SESSION_CONTROL_RECEIVER_H_

#include <cstdint>
#include <string>

#include "session/host_context.h"

namespace solvanexus {

// Packets of any type and chat messages a Viewer may send per second.
inline constexpr std::uint32_t kMaxControllerPacketsPerSecond = 500;
inline constexpr std::uint32_t kMaxChatPerSecond = 10;

// The Host's control receiver: after approval, the only reader of the
// channel. Runs on its own thread until a stop is requested or a packet
// breaks the rules, accepting exactly what a Viewer may send:
//   `Keepalive` (empty), `InputEvent` (control right; injected while the
//   gate is open; button events become the latest click), `FrameAck` (to
//   the flow control), `ChatMessage` (chat right, at most 10 per window),
//   `SessionConfirm` (once, empty: opens the input gate), `Exchange`
//   (confirmed Internet sessions; to the exchange engine, whose fatal
//   errors end the session).
// Failures: "Input rate exceeded" (a 501st packet within one window),
// "Unexpected controller packet", "Remote control not permitted",
// "Chat not permitted or rate exceeded", "Invalid session confirmation",
// "Exchange requires confirmed Internet session", and those of the flow
// control and the input and chat receivers. On a failure (unless a stop was
// already requested) it logs "Host receive ended: " + message, requests the
// stop flag and shuts the socket down so the streaming loop ends; in every
// case it closes the input gate. Returns the failure text, "" for none.
std::string RunControlReceiver(HostContext& context);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_CONTROL_RECEIVER_H_
