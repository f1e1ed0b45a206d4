/*
 * Runs the admission steps of a session over an open channel: the version exchange, the optional
 * local login and the owner's approval. Each step has a Host side and a Viewer side that send and
 * expect matching packets. Any mismatch goes through Fail with a message for the user. Credential
 * bytes and passwords sit in buffers that WipeOnExit zeroes on every exit path. The remaining
 * functions build the Russian prompt and banner texts from the rights bitmask, with control
 * checked before view.
 */
#include "session/admission.h"

#include <stdexcept>

#include "base/fail.h"
#include "base/random.h"
#include "base/rights.h"
#include "net/packet.h"
#include "net/packet_channel.h"

namespace solvanexus {
namespace {

// Overwrites a buffer with zero bytes when the scope ends, on every path,
// and empties it when asked to.
template <typename Buffer>
class WipeOnExit {
 public:
  // With the default empty = false, a vector keeps its size but holds zeros. ViewerLocalLogin
  // passes true so that the password string is also emptied.
  explicit WipeOnExit(Buffer& buffer, bool empty = false)
      : buffer_(buffer), empty_(empty) {}
  ~WipeOnExit() {
    Wipe(buffer_);
    if (empty_) buffer_.clear();
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Buffer& buffer_;
  const bool empty_;
};

// The view points into `bytes` without copying, so it is valid only while the vector is unchanged.
// Here it is used before the payload's WipeOnExit runs.
std::string_view AsText(const std::vector<std::uint8_t>& bytes,
                        std::size_t offset, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes.data()) + offset, size};
}

}  // namespace

// Only the third byte depends on the profile. Because the peer's payload must match byte for byte,
// peers that use different profiles fail the exchange.
std::array<std::uint8_t, 3> ProtocolVersionPayload(ProtocolProfile profile) {
  return {
      6, 0,
      static_cast<std::uint8_t>(profile == ProtocolProfile::kExtended ? 5 : 1)};
}

void ExchangeVersion(PacketChannel& channel, ProtocolProfile profile) {
  const auto mine = ProtocolVersionPayload(profile);
  SendPacket(channel, PacketType::kProtocolVersion, mine);
  const Packet peer = ReceivePacket(channel);
  // Both sides send their own version before reading the peer's. The comparison also covers
  // length, so a longer or shorter payload fails too.
  if (peer.type != PacketType::kProtocolVersion ||
      !std::equal(peer.payload.begin(), peer.payload.end(), mine.begin(),
                  mine.end())) {
    Fail(profile == ProtocolProfile::kExtended
             ? "Update both computers to Solvanexus 0.15.0"
             : "Update both computers to Solvanexus 0.6.0");
  }
}

int HostLocalLogin(PacketChannel& channel,
                   std::optional<std::vector<LocalUser>> users,
                   LocalKeyDerivation derive) {
  // Users are loaded only when the caller passes none. An empty list makes the offer 0, which
  // tells the Viewer that no login is needed.
  if (!users) users = LoadLocalUsers();
  const std::uint8_t offer = users->empty() ? 0 : 1;
  SendPacket(channel, PacketType::kLocalLoginOffer, {&offer, 1});
  Packet credentials = ReceivePacket(channel);
  WipeOnExit wipe(credentials.payload);
  // The type and size are checked before any parsing. A payload over the inbound limit fails with
  // the mismatch message.
  if (credentials.type != PacketType::kLocalLoginCredentials ||
      credentials.payload.size() >
          InboundLimit(PacketType::kLocalLoginCredentials)) {
    Fail("Local login protocol mismatch; update both PCs to 0.8.0");
  }
  // CheckLocalCredentials fails instead of returning 0, so only a passed check reaches the result
  // packet.
  const std::uint8_t rights = static_cast<std::uint8_t>(
      CheckLocalCredentials(credentials.payload, *users, derive));
  SendPacket(channel, PacketType::kLocalLoginResult, {&rights, 1});
  return rights;
}

int CheckLocalCredentials(std::vector<std::uint8_t>& payload,
                          const std::vector<LocalUser>& users,
                          LocalKeyDerivation derive) {
  // The caller's payload is zeroed when this returns or fails, which also covers the direct
  // callers outside HostLocalLogin.
  WipeOnExit wipe(payload);
  // With no local users, only an empty payload is accepted, and it grants kAllRights.
  if (users.empty()) {
    if (!payload.empty())
      Fail("Peer has no local users; choose code-only login");
    return kAllRights;
  }
  if (payload.empty()) Fail("Local username and password required");
  // The layout is one length byte, the name, and then the rest as the password.
  // {3,'b','o','b','p','w'} gives "bob" and "pw". The test payload.size() <= name_size + 1 rejects
  // an empty password.
  const std::size_t name_size = payload[0];
  if (name_size == 0 || name_size > kMaxLocalUserName ||
      payload.size() <= name_size + 1) {
    Fail("Invalid local credentials");
  }
  const int rights = VerifyLocalUser(
      users, AsText(payload, 1, name_size),
      AsText(payload, 1 + name_size, payload.size() - 1 - name_size), derive);
  // A rights value of 0 from VerifyLocalUser is reported as a wrong name or password.
  if (rights == 0) Fail("Local username or password is incorrect");
  return rights;
}

int ViewerLocalLogin(PacketChannel& channel, std::string_view user_name,
                     std::string& password) {
  // The password is zeroed and emptied on every exit, so the caller's string cannot be reused
  // afterwards.
  WipeOnExit wipe_password(password, /*empty=*/true);
  const Packet offer = ReceivePacket(channel);
  if (offer.type != PacketType::kLocalLoginOffer || offer.payload.size() != 1 ||
      offer.payload[0] > 1) {
    Fail("Update both PCs to Solvanexus 0.8.0 for LAN access");
  }
  std::vector<std::uint8_t> payload;
  WipeOnExit wipe_payload(payload);
  // Offer 1 means the Host has users. The name length goes into the single leading byte that
  // CheckLocalCredentials reads, with the password bytes after the name.
  if (offer.payload[0] == 1) {
    if (user_name.empty() || user_name.size() > kMaxLocalUserName ||
        password.empty() || password.size() > kMaxLocalPasswordBytes) {
      Fail("Host requires local login and password");
    }
    payload.reserve(1 + user_name.size() + password.size());
    payload.push_back(static_cast<std::uint8_t>(user_name.size()));
    payload.insert(payload.end(), user_name.begin(), user_name.end());
    payload.insert(payload.end(), password.begin(), password.end());
  } else if (!user_name.empty()) {
    Fail("Host has no local users; choose code-only login");
  }
  SendPacket(channel, PacketType::kLocalLoginCredentials, payload);
  const Packet result = ReceivePacket(channel);
  // The single result byte must pass IsValidRights, and it is returned as the granted rights.
  if (result.type != PacketType::kLocalLoginResult ||
      result.payload.size() != 1 || !IsValidRights(result.payload[0])) {
    Fail("Local login rejected");
  }
  return result.payload[0];
}

bool HostAwaitApproval(PacketChannel& channel, SessionState& state,
                       ProtocolProfile profile, Approver approver,
                       const ApprovalLimits& limits) {
  // The deadline is fixed on entry. The loop also ends as soon as the state leaves kPending or a
  // stop is requested.
  const auto deadline = state.Now() + limits.host_decision;
  auto undecided = [&] {
    return state.approval_state == ApprovalState::kPending &&
           !state.stop_requested;
  };
  // A pending notice goes out at once and again every pending_interval; ViewerAwaitApproval skips
  // these empty packets while it waits.
  SendPacket(channel, PacketType::kApprovalPending, {});
  auto last_pending = state.Now();
  while (undecided() && state.Now() < deadline) {
    if (state.Now() - last_pending >= limits.pending_interval) {
      SendPacket(channel, PacketType::kApprovalPending, {});
      last_pending = state.Now();
    }
    // Each wait lasts at most poll, so the interval and the deadline are rechecked even without a
    // wake. The predicate ends the wait early once a decision exists.
    std::unique_lock lock(state.session_lock);
    state.clock().WaitUntil(lock, state.session_wake, state.Now() + limits.poll,
                            [&] { return !undecided(); });
  }
  // A timeout, a stop and a denial all end here, and the Viewer receives kAccessDenied.
  if (state.approval_state != ApprovalState::kGranted) {
    SendPacket(channel, PacketType::kAccessDenied, {});
    state.PostStatus(kAccessNotGrantedStatus);
    return false;
  }
  // For a synthetic approver the permission byte is always 0.
  const std::uint8_t permissions =
      approver == Approver::kSynthetic
          ? 0
          : static_cast<std::uint8_t>(state.exchange_permissions);
  // Only the extended profile carries the permission byte. The LAN profile sends an empty payload,
  // which is what ViewerAwaitApproval requires for it.
  SendPacket(channel, PacketType::kAccessGranted,
             profile == ProtocolProfile::kExtended
                 ? std::span<const std::uint8_t>(&permissions, 1)
                 : std::span<const std::uint8_t>());
  return true;
}

int ViewerAwaitApproval(PacketChannel& channel, ProtocolProfile profile,
                        const ApprovalLimits& limits) {
  const auto deadline = channel.clock().Now() + limits.viewer_wait;
  while (channel.clock().Now() < deadline) {
    const Packet packet = ReceivePacket(channel);
    // Empty pending packets only keep the wait going; any other packet ends it.
    if (packet.type == PacketType::kApprovalPending && packet.payload.empty()) {
      continue;
    }
    // Every type other than kAccessGranted, including kAccessDenied, counts as a denial.
    if (packet.type != PacketType::kAccessGranted) Fail("Owner denied access");
    if (profile == ProtocolProfile::kLan) {
      if (!packet.payload.empty()) Fail("Unexpected approval payload");
      return 0;
    }
    if (packet.payload.size() != 1 ||
        packet.payload[0] > kMaxExchangePermissions) {
      Fail("Invalid exchange permission");
    }
    return packet.payload[0];
  }
  Fail("Owner approval timeout");
}

std::string ApprovalPrompt(bool internet, std::string_view peer_address,
                           int rights) {
  std::string prompt = internet ? "Партнёр через VPS подтвердил код"
                                : "Запрос от " + std::string(peer_address);
  // Bits are tested in the order control, then view, so a value with both bits gets the control
  // wording; without either it is chat only.
  if (rights & kRightControl) {
    prompt += ": разрешить просмотр и управление?";
  } else if (rights & kRightView) {
    prompt += ": разрешить просмотр без управления?";
  } else {
    prompt += ": разрешить чат без показа экрана?";
  }
  return prompt;
}

std::string HostSessionBanner(int rights) {
  if (rights & kRightControl) {
    return "ИДЁТ УДАЛЁННОЕ УПРАВЛЕНИЕ • Ctrl+Alt+F10 — стоп";
  }
  if (rights & kRightView) return "ИДЁТ ПРОСМОТР • управление запрещено";
  return "ИДЁТ ЧАТ • экран не передаётся";
}

std::string ViewerSessionBanner(int rights) {
  if (rights & kRightControl) return "Подключено · управление";
  if (rights & kRightView) return "Подключено · только просмотр";
  return "Подключено · только чат, экран скрыт";
}

}  // namespace solvanexus
