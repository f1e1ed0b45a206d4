/*
 * Runs the Host and Viewer handshakes on the session thread. The Host makes an identity,
 * fingerprint and token. It then either waits on the LAN, retrying failed attempts within the
 * attempt count and code lifetime, or registers at the relay and waits for one partner. It then
 * negotiates version and rights and waits for the owner's decision. The Viewer connects,
 * authenticates with the code or the token and waits for approval. Failure paths close the channel
 * and shut the socket before rethrowing.
 */
#include "session/session_handshake.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/fail.h"
#include "base/rights.h"
#include "net/identity.h"
#include "net/invitation.h"
#include "net/packet.h"
#include "net/srp.h"
#include "service/target_resolution.h"

namespace solvanexus {
namespace {

using std::chrono::seconds;

// Replaces `path` with `text`; `open_error` when the file cannot be
// created, `write_error` when writing it fails.
void WriteTextFile(const std::filesystem::path& path, std::string_view text,
                   const char* open_error, const char* write_error) {
  // `trunc` replaces any earlier file; the stream is checked again after the flush so that a
  // failed write reports `write_error`.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) Fail(open_error);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.flush();
  if (!file) Fail(write_error);
}

// Same length, then every byte compared without stopping early.
bool TokenMatches(const std::vector<std::uint8_t>& received,
                  std::string_view expected) {
  if (received.size() != expected.size()) return false;
  std::uint8_t difference = 0;
  for (size_t i = 0; i < received.size(); ++i) {
    // OR-ing each byte's XOR leaves `difference` zero only if every pair matched, and the loop
    // always runs the full length.
    difference |= received[i] ^ static_cast<std::uint8_t>(expected[i]);
  }
  return difference == 0;
}

// Closes a half-made session's channel and shuts its socket down.
void Abandon(std::unique_ptr<SecureChannel>& channel,
             const std::shared_ptr<lan::Socket>& socket) {
  // Either may be empty: the channel when TLS never opened, the socket when no peer was accepted.
  if (channel) CloseSecureChannel(std::move(channel));
  if (socket) socket->Shutdown();
}

// One LAN attempt after the accept: TLS, then the code or the token.
std::unique_ptr<SecureChannel> AuthenticateLanViewer(
    const std::shared_ptr<lan::Socket>& socket,
    const std::shared_ptr<const lan::Identity>& identity,
    const SessionRequest& request, std::string_view fingerprint,
    std::string_view token, const HandshakeOptions& options) {
  // Opened with no pin and with the code flag taken from the request; without a code, the Viewer's
  // first packet must carry the token.
  auto channel = OpenSecureChannel(
      socket, identity, "", !request.access_code.empty(), options.channel);
  try {
    if (!request.access_code.empty()) {
      SrpServer(*channel, request.access_code, fingerprint);
    } else {
      const Packet packet = ReceivePacket(*channel);
      if (packet.type != PacketType::kInvitationToken ||
          !TokenMatches(packet.payload, token)) {
        Fail("Invitation token rejected");
      }
    }
  } catch (...) {
    // Closed here because the caller's channel variable stays empty when this throws, so only this
    // function holds it.
    CloseSecureChannel(std::move(channel));
    throw;
  }
  return channel;
}

// The LAN wait: listen, write the invitation, then up to five attempts.
// Returns null when a stop was requested.
std::unique_ptr<SecureChannel> WaitOnLan(
    SessionRequest& request, SessionState& state,
    const HandshakeOptions& options,
    const std::shared_ptr<const lan::Identity>& identity,
    std::string_view fingerprint, std::string_view token,
    std::shared_ptr<lan::Socket>& socket) {
  const auto listener = lan::ListenOn(request.address, options.lan_port);
  if (options.on_listening) options.on_listening(lan::LocalPort(*listener));
  if (!request.invitation_path.empty()) {
    WriteTextFile(request.invitation_path,
                  WriteInvitation(request.address, fingerprint, token),
                  "Cannot save invitation", "Cannot write invitation");
  }
  state.PostStatus(kLanWaitingStatus);
  // One deadline covers all attempts: with a 600 s lifetime and a first attempt that fails after
  // 200 s, the next accept waits at most 400 s.
  const auto deadline = state.Now() + options.code_lifetime;
  for (int attempt = 0; attempt < kLanAttempts; ++attempt) {
    if (state.stop_requested) return nullptr;
    if (state.Now() >= deadline) Fail("Access code expired");
    std::unique_ptr<SecureChannel> channel;
    try {
      // Whole seconds, rounded up so that a timed-out accept ends at the
      // deadline and reports the expiry instead of using up the attempts.
      const auto left = std::chrono::ceil<seconds>(deadline - state.Now());
      socket = lan::AcceptPrivatePeer(*listener, state.stop_requested,
                                      std::max(left, seconds(0)));
      state.PublishSocket(socket);
      channel = AuthenticateLanViewer(socket, identity, request, fingerprint,
                                      token, options);
      // Checked again after authenticating, since TLS and SRP may run past the deadline.
      if (state.Now() >= deadline) Fail("Access code expired");
      return channel;
    } catch (const std::runtime_error&) {
      Abandon(channel, socket);
      socket.reset();
      // The last attempt's failure, and any failure after a stop request, reaches the caller;
      // earlier failures post the retry status and loop.
      if (attempt == kLanAttempts - 1 || state.stop_requested) throw;
      state.PostStatus(kLanRetryStatus);
    }
  }
  return nullptr;  // Not reached: the last attempt returns or throws.
}

// The relay wait: register, show the ID, wait for the partner, then TLS and
// SRP without retry. Returns null when a stop was requested.
std::unique_ptr<SecureChannel> WaitAtRelay(
    SessionRequest& request, SessionState& state,
    const HandshakeOptions& options,
    const std::shared_ptr<const lan::Identity>& identity,
    std::string_view fingerprint, std::shared_ptr<lan::Socket>& socket) {
  // Checked before registering, so a request without a code makes no relay registration.
  if (request.access_code.empty()) Fail("Internet sessions require SRP");
  lan::RelayRegistration registration = lan::RegisterHost();
  socket = registration.socket;
  state.PublishSocket(socket);
  state.set_internet_id(registration.id);
  if (request.synthetic && !request.invitation_path.empty()) {
    WriteTextFile(request.invitation_path, registration.id,
                  "Cannot write relay test ID", "Cannot write relay test ID");
  }
  state.PostStatus(kRelayWaitingStatus);
  try {
    lan::WaitForPartner(*socket, state.stop_requested, options.relay_pairing);
  } catch (const std::runtime_error&) {
    // A pairing wait that fails after a stop request counts as a stop, not an error.
    if (state.stop_requested) return nullptr;
    throw;
  }
  if (state.stop_requested) return nullptr;
  auto channel = OpenSecureChannel(socket, identity, "", /*code_in_use=*/true,
                                   options.channel);
  try {
    SrpServer(*channel, request.access_code, fingerprint);
  } catch (...) {
    CloseSecureChannel(std::move(channel));
    throw;
  }
  return channel;
}

ProtocolProfile ProfileOf(const AdmittedSession& session) {
  return session.extended ? ProtocolProfile::kExtended : ProtocolProfile::kLan;
}

// Version, rights and, on the Host, the peer address: the steps both roles
// share after authentication.
int NegotiateRights(SecureChannel& channel, SessionRequest& request,
                    const HandshakeOptions& options, ProtocolProfile profile) {
  // Internet sessions skip the local login and get all rights. A synthetic Host logs in against an
  // empty user list instead of the configured users.
  ExchangeVersion(channel, profile);
  if (request.internet) return kAllRights;
  if (request.host) {
    return HostLocalLogin(
        channel,
        request.synthetic ? std::vector<LocalUser>{} : options.local_users,
        options.derive);
  }
  return ViewerLocalLogin(channel, request.local_user, request.local_password);
}

}  // namespace

std::optional<AdmittedSession> HostHandshake(SessionRequest& request,
                                             SessionState& state,
                                             const HandshakeOptions& options) {
  if (request.synthetic && request.address != "127.0.0.1") {
    Fail("Synthetic sessions must use loopback");
  }
  const auto identity = lan::CreateIdentity();
  // A stop requested while the identity was being made returns before any socket is opened.
  if (state.stop_requested) return std::nullopt;
  const std::string fingerprint = lan::CertificateFingerprint(*identity);
  const std::string token = NewInvitationToken();

  AdmittedSession session;
  session.channel = request.internet
                        ? WaitAtRelay(request, state, options, identity,
                                      fingerprint, session.socket)
                        : WaitOnLan(request, state, options, identity,
                                    fingerprint, token, session.socket);
  // A null channel means the wait saw a stop request.
  if (!session.channel) return std::nullopt;
  try {
    // Internet and synthetic sessions use the extended profile and LAN sessions use the LAN
    // profile; ProfileOf hands it to each later exchange.
    session.extended = request.internet || request.synthetic;
    session.rights =
        NegotiateRights(*session.channel, request, options, ProfileOf(session));
    const std::string peer = lan::PeerIpv4(*session.socket);
    // Synthetic sessions are marked granted before the prompt; all others start pending.
    state.approval_state =
        request.synthetic ? ApprovalState::kGranted : ApprovalState::kPending;
    state.PostStatus(ApprovalPrompt(request.internet, peer, session.rights));
    if (!HostAwaitApproval(
            *session.channel, state, ProfileOf(session),
            request.synthetic ? Approver::kSynthetic : Approver::kOwner,
            options.approval)) {
      // A denial closes the session here and returns nullopt instead of throwing.
      Abandon(session.channel, session.socket);
      return std::nullopt;
    }
  } catch (...) {
    Abandon(session.channel, session.socket);
    throw;
  }
  return session;
}

std::optional<AdmittedSession> ViewerHandshake(
    SessionRequest& request, SessionState& state,
    const HandshakeOptions& options) {
  // Checked before resolving, so a codeless Internet request makes no call to the account service.
  if (request.internet && request.access_code.empty()) {
    Fail("Internet sessions require SRP");
  }
  AdmittedSession session;
  session.socket =
      request.internet
          ? lan::JoinHost(ResolveRelayId(options.account_api, request.target,
                                         request.account_token))
          : lan::ConnectPrivate(request.target, options.lan_port);
  state.PublishSocket(session.socket);
  // A stop during the connect shuts the new socket and returns before TLS.
  if (state.stop_requested) {
    session.socket->Shutdown();
    return std::nullopt;
  }
  const bool code = !request.access_code.empty();
  try {
    // The certificate pin is passed only when there is no code; with a code it is left empty and
    // SRP follows.
    session.channel = OpenSecureChannel(session.socket, nullptr,
                                        code ? "" : request.certificate_pin,
                                        code, options.channel);
    if (code) {
      SrpClient(*session.channel, request.access_code);
    } else {
      const auto& token = request.invitation_token;
      // The token's bytes are sent as they are, which is what the Host's byte-by-byte TokenMatches
      // compares against.
      SendPacket(
          *session.channel, PacketType::kInvitationToken,
          {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
    }
    session.extended = request.internet || request.synthetic;
    session.rights =
        NegotiateRights(*session.channel, request, options, ProfileOf(session));
    state.PostStatus(kViewerSecuredStatus);
    session.exchange_permissions = ViewerAwaitApproval(
        *session.channel, ProfileOf(session), options.approval);
  } catch (...) {
    Abandon(session.channel, session.socket);
    throw;
  }
  return session;
}

}  // namespace solvanexus
