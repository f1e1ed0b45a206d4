#ifndef SOLVANEXUS_SESSION_SESSION_HANDSHAKE_H_
#define SOLVANEXUS_SESSION_SESSION_HANDSHAKE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "localusers/local_users.h"
#include "net/endpoints.h"
#include "net/lan.h"
#include "net/relay_client.h"
#include "net/secure_channel.h"
#include "service/service_worker.h"
#include "session/admission.h"
#include "session/session_request.h"
#include "session/session_state.h"

// Everything between "start the session" and the first streamed update:
// waiting for the partner, TLS, the access code or invitation token, the
// version exchange, the local login and the owner's approval. Both run on
// the session thread; every failure throws std::runtime_error with the
// message of the step that failed and leaves nothing open.
namespace solvanexus {

// Time limits and test seams of the handshakes; the defaults are the
// product's.
struct HandshakeOptions {
  // LAN port; tests use 0 (any free port) and learn it from `on_listening`.
  std::uint16_t lan_port = lan::kLanPort;
  std::function<void(std::uint16_t)> on_listening;
  // How long an access code or invitation is valid on the Host.
  std::chrono::milliseconds code_lifetime{600'000};
  std::chrono::milliseconds relay_pairing = lan::kRelayPairingLimit;
  ApprovalLimits approval;
  ChannelOptions channel;
  // Host: users for the local login; nullopt loads the local user store.
  std::optional<std::vector<LocalUser>> local_users;
  LocalKeyDerivation derive = DeriveLocalUserKey;
  // Viewer: the club service that turns a public or permanent Internet ID
  // into the relay ID to join.
  AccountApi account_api = DefaultAccountApi();
};

// Connection attempts one LAN invitation allows.
inline constexpr int kLanAttempts = 5;

inline constexpr char kLanWaitingStatus[] =
    "Ожидание подключения. Передайте партнёру IP и код. Код действует 10 "
    "минут.";
inline constexpr char kLanRetryStatus[] =
    "Неверный код или ошибка соединения. Ожидание новой попытки (не более "
    "5).";
inline constexpr char kRelayWaitingStatus[] =
    "Ожидание через VPS. Передайте партнёру ID и одноразовый код. Срок — 10 "
    "минут.";
inline constexpr char kViewerSecuredStatus[] =
    "Защищённый канал установлен. Ожидание разрешения владельца…";

// An authenticated, admitted session, ready to stream.
struct AdmittedSession {
  std::shared_ptr<lan::Socket> socket;
  std::unique_ptr<SecureChannel> channel;
  int rights = 0;
  bool extended = false;
  // Viewer: what the owner granted (0 in LAN and synthetic sessions).
  int exchange_permissions = 0;
};

// Host: makes a fresh identity and token, then waits on the LAN (listen,
// invitation file, at most 5 attempts within the code lifetime, each
// failure but the last posting the retry status) or at the relay (register,
// show the ID, wait for the pairing; no retry); then TLS, SRP or the token,
// the version, the local login (LAN), the prompt and the owner's decision.
// Returns nullopt when a stop was requested or the owner did not approve
// (the Viewer then got `AccessDenied`). Throws "Synthetic sessions must use
// loopback", "Cannot save invitation", "Cannot write invitation", "Access
// code expired", "Invitation token rejected", "Internet sessions require
// SRP", "Cannot write relay test ID", "Peer address unavailable" and the
// messages of the steps it calls.
std::optional<AdmittedSession> HostHandshake(SessionRequest& request,
                                             SessionState& state,
                                             const HandshakeOptions& options);

// Viewer: joins through the relay (Internet; a public "G…" or permanent
// "K…" target is first resolved to its relay ID by the club service, see
// ResolveRelayId, before any connection) or connects to the LAN address,
// publishes the socket, runs TLS (pinned when there is no code), SRP or the
// invitation token, the version, the local login (LAN; the password is wiped)
// and waits for the owner. Returns nullopt when a stop was requested. Throws
// "Internet sessions require SRP" (before resolving) and the messages of the
// steps it calls.
std::optional<AdmittedSession> ViewerHandshake(SessionRequest& request,
                                               SessionState& state,
                                               const HandshakeOptions& options);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_SESSION_HANDSHAKE_H_
