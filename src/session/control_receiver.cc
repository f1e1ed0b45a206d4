/*
 * Runs the Host's packet reader. ReceiveLoop reads packets until the shared stop flag is set,
 * checks each one against the session's rights and two rate windows, and hands it to the input,
 * chat, flow-control or exchange parts of the HostContext. Click data is written under the state's
 * session_lock, so the streaming thread reads a consistent copy. RunControlReceiver turns a thrown
 * failure into its return text and ends the whole session.
 */
#include "session/control_receiver.h"

#include <stdexcept>

#include "base/byte_order.h"
#include "base/fail.h"
#include "base/rights.h"
#include "net/packet.h"
#include "session/rate_window.h"

namespace solvanexus {
namespace {

// Only actions 2 through 5 count as button events, and only button events update the click
// position and time.
bool IsButtonAction(std::uint8_t action) { return action >= 2 && action <= 5; }

void ReceiveLoop(HostContext& context) {
  SessionState& state = context.state;
  // Every packet, keepalives included, counts against the packet window before its type is
  // checked. Chat has a second, stricter window.
  RateWindow packets(kMaxControllerPacketsPerSecond);
  RateWindow chats(kMaxChatPerSecond);
  while (!state.stop_requested) {
    const Packet packet = ReceivePacket(context.channel);
    const auto now = state.Now();
    if (!packets.Count(now)) Fail("Input rate exceeded");
    const auto& payload = packet.payload;
    switch (packet.type) {
      case PacketType::kKeepalive:
        if (!payload.empty()) Fail("Unexpected controller packet");
        break;
      case PacketType::kInputEvent: {
        if (!(context.rights & kRightControl)) {
          Fail("Remote control not permitted");
        }
        if (context.parts.inject_input) context.parts.inject_input(payload);
        if (context.synthetic) ++state.stats.inputs_not_injected;
        {
          std::lock_guard lock(state.session_lock);
          HostClicks& clicks = context.clicks;
          // A button event needs the action byte plus a big-endian position of 4 bytes, so at
          // least 5 bytes. A shorter payload still counts as an input event.
          if (!payload.empty() && IsButtonAction(payload[0]) &&
              payload.size() >= 5) {
            clicks.position = LoadBigEndian32(&payload[1]);
            clicks.time_us = SteadyMicros(state.Now());
            ++clicks.button_events;
          }
          ++clicks.input_events;
        }
        state.session_wake.notify_all();
        break;
      }
      case PacketType::kFrameAck:
        context.flow.OnFrameAck(payload);
        break;
      case PacketType::kChatMessage:
        if (!(context.rights & kRightChat) || !chats.Count(now)) {
          Fail("Chat not permitted or rate exceeded");
        }
        if (context.parts.receive_chat) context.parts.receive_chat(payload);
        ++state.stats.chat_received;
        break;
      case PacketType::kSessionConfirm:
        if (context.confirmed || !payload.empty()) {
          Fail("Invalid session confirmation");
        }
        // If a stop arrived while this packet was being read, the loop returns without opening the
        // gate or marking the session confirmed.
        if (state.stop_requested) return;
        if (context.parts.open_input_gate) {
          context.parts.open_input_gate(context.rights, context.synthetic);
        }
        context.confirmed = true;
        context.flow.Confirm();
        state.WakeAll();
        break;
      case PacketType::kExchange:
        if (!context.extended || !context.confirmed || context.synthetic) {
          Fail("Exchange requires confirmed Internet session");
        }
        if (context.parts.exchange)
          context.parts.exchange->HandleExchange(payload);
        break;
      default:
        Fail("Unexpected controller packet");
    }
  }
}

}  // namespace

std::string RunControlReceiver(HostContext& context) {
  std::string error;
  try {
    ReceiveLoop(context);
  } catch (const std::exception& e) {
    error = e.what();
    // A failure that follows a stop already requested, such as a receive on the socket the session
    // thread shut down, is not logged.
    if (!context.state.stop_requested) {
      context.state.Log(std::string("Host receive ended: ") + error);
    }
    context.state.stop_requested = true;
    context.socket->Shutdown();
    context.state.WakeAll();
  }
  // This runs after a quiet return as well as after a failure.
  if (context.parts.close_input_gate) context.parts.close_input_gate();
  return error;
}

}  // namespace solvanexus
