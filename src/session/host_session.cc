/*
 * Runs one Host session from handshake to close. Once HostHandshake admits the session, it builds
 * the flow control and the shared HostContext, starts the control receiver on its own thread and
 * drives the streaming loop on this one. Whichever side ends first, teardown follows one order:
 * stop flag, socket shutdown, wake-ups, receiver join, exchange disabled, channel closed. Only
 * then is a saved error rethrown.
 */
#include "session/host_session.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include "base/rights.h"
#include "chat/chat.h"
#include "session/admission.h"
#include "session/synthetic_screen.h"

namespace solvanexus {

void RunHostSession(SessionRequest& request, SessionState& state,
                    const HostParts& parts, const HostSessionOptions& options) {
  ResetSessionStats(state, SessionRole::kHost);
  std::optional<AdmittedSession> session =
      HostHandshake(request, state, options.handshake);
  // A handshake that returns nothing ends the session before any thread or stream is started.
  if (!session) return;

  state.host_session_active = true;
  state.chat_allowed = (session->rights & kRightChat) != 0;
  if (parts.add_chat_line) parts.add_chat_line(kHostChatStartLine);
  state.PostStatus(HostSessionBanner(session->rights));

  FlowOptions flow_options = options.flow;
  flow_options.extended = session->extended;
  flow_options.adaptive = session->extended && request.test.adaptive;
  flow_options.confirmed = request.synthetic;
  FlowControl flow(state, flow_options);
  HostContext context{state,
                      *session->channel,
                      session->socket,
                      flow,
                      parts,
                      session->rights,
                      session->extended,
                      request.synthetic,
                      {request.synthetic},
                      {}};
  // The exchange runs only in extended sessions that are not synthetic.
  ExchangeEngine* const exchange =
      session->extended && !request.synthetic ? parts.exchange : nullptr;
  if (exchange) {
    exchange->EnableExchange(state.exchange_permissions, ExchangeSide::kHost);
  }

  std::exception_ptr error;
  std::thread receiver;
  std::string receiver_error;  // Read after the join.
  try {
    std::unique_ptr<ScreenCapturer> capturer;
    if (request.synthetic && !request.test.real_screen) {
      // The synthetic scene reads the click count and position under session_lock, the lock the
      // receiver writes them with.
      capturer = MakeSyntheticScreen(request.test.scene, [&context] {
        std::lock_guard lock(context.state.session_lock);
        return ClickSnapshot{context.clicks.button_events,
                             context.clicks.position};
      });
    } else if (session->rights & kRightView) {
      if (!options.make_capturer)
        throw std::runtime_error("Screen capture unavailable");
      capturer = options.make_capturer();
    }
    StreamingOptions streaming = options.streaming;
    streaming.adaptive = flow_options.adaptive;
    streaming.periodic_refresh =
        !session->extended || request.test.periodic_refresh;
    receiver = std::thread([&context, &receiver_error] {
      receiver_error = RunControlReceiver(context);
    });
    RunStreamingLoop(context, capturer.get(), streaming);
  } catch (...) {
    error = std::current_exception();
  }
  // These steps run on every exit path. They stop the receiver loop and reach threads blocked on
  // the socket or on session_wake, before the join below.
  state.stop_requested = true;
  session->socket->Shutdown();
  state.WakeAll();
  if (receiver.joinable()) receiver.join();
  // The exchange is disabled only after the join, so the receiver can no longer hand it a payload.
  if (exchange) exchange->DisableExchange();
  state.exchange_permissions = 0;
  // After an ordered stop, or once the receiver ended the session (it logs
  // why), a failing send is only the echo of that end.
  if (state.stop_ordered || !receiver_error.empty()) error = nullptr;

  // The channel is closed before rethrowing, so a streaming failure still releases it.
  CloseSecureChannel(std::move(session->channel));
  if (error) std::rethrow_exception(error);
}

}  // namespace solvanexus
