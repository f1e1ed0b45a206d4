/*
 * Builds the session runner that the main window calls for each session, choosing a Host or Viewer
 * run by request.host. Each run fills a parts bundle with callbacks bound to this object's
 * long-lived input injector, pointer source, viewer input queue and remote pointer store.
 * extend_host or extend_viewer may then add more, and the bundle goes to RunHostSession or
 * RunViewerSession. The constructor registers a stop hook so that any stop closes the host input
 * gate.
 */
#include "ui/desktop_session.h"

#include "input/host_input.h"
#include "platform/screen_capturer.h"
#include "session/host_session.h"

namespace solvanexus {

DesktopSession::DesktopSession(SessionState& state, MainWindow& window)
    : window_(window),
      injector_(MakeInputInjector()),
      host_input_(std::make_unique<HostInput>(*injector_)),
      pointer_source_(MakePointerSource()),
      viewer_input_(state, [&state] { state.RequestStop(); }) {
  // Stopping the session closes the gate, so no input is injected after a stop.
  state.AddStopHook([this] { host_input_->CloseInputGate(); });
}

DesktopSession::~DesktopSession() = default;

SessionRunner DesktopSession::Runner() {
  return [this](SessionRequest& request, SessionState& state,
                SessionNotifier* notifier) {
    if (request.host) {
      RunHost(request, state);
    } else {
      RunViewer(request, state, notifier);
    }
  };
}

void DesktopSession::RunHost(SessionRequest& request, SessionState& state) {
  PointerSender pointer_sender(*pointer_source_);
  HostParts parts;
  parts.sample_pointer = [&pointer_sender] {
    auto payload =
        pointer_sender.BuildPointerUpdate(std::chrono::steady_clock::now());
    // When there is no pointer update to send, the sampler returns an empty payload.
    return payload ? std::move(*payload) : std::vector<std::uint8_t>();
  };
  // rights_ is atomic: it is written when the gate opens and read for each injected payload.
  parts.inject_input = [this, &state](std::span<const std::uint8_t> payload) {
    host_input_->InjectInput(payload, rights_, state.stop_requested);
  };
  parts.open_input_gate = [this](int rights, bool synthetic) {
    rights_ = rights;
    host_input_->OpenInputGate(rights, synthetic);
  };
  parts.close_input_gate = [this] { host_input_->CloseInputGate(); };
  parts.quality_preset = [this] {
    return QualityPreset(window_.quality_choice());
  };
  if (extend_host) extend_host(parts);
  HostSessionOptions options;
  options.make_capturer = [] { return MakeScreenCapturer(); };
  RunHostSession(request, state, parts, options);
}

void DesktopSession::RunViewer(SessionRequest& request, SessionState& state,
                               SessionNotifier* notifier) {
  // The handshake resolves a public or permanent ID into a relay ID of its
  // own: the target stays what the user typed (the address book keeps it).
  if (account_token) request.account_token = account_token();
  // The viewer's callbacks move queued local input out and stored pointer updates in through this
  // object's queue and store.
  ViewerParts parts;
  parts.take_input = [this] { return viewer_input_.TakeQueuedLocked(); };
  parts.connected = [this](int rights) { viewer_input_.Connect(rights); };
  parts.apply_pointer = [this](std::span<const std::uint8_t> payload) {
    remote_pointer_.Set(ReadPointerUpdate(payload, remote_pointer_.Get()));
  };
  if (extend_viewer) extend_viewer(parts);
  // The destructor runs on every exit from this function, exceptions included, so the input queue
  // is always disconnected after the session.
  struct Disconnect {
    ViewerInput& input;
    ~Disconnect() { input.Disconnect(); }
  } disconnect{viewer_input_};
  RunViewerSession(request, state, parts, window_.frame_display(), notifier);
}

}  // namespace solvanexus
