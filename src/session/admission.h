#ifndef SOLVANEXUS_SESSION_ADMISSION_H_
#define SOLVANEXUS_SESSION_ADMISSION_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localusers/local_users.h"
#include "session/session_state.h"

namespace solvanexus {

class PacketChannel;

// The admission steps between authentication and streaming, in this order
// on both sides: version exchange, local login (LAN sessions only), owner
// approval. They run on the session thread before any other thread uses the
// channel; every failure throws std::runtime_error and ends the session.

// The protocol profile both sides must share: a direct LAN session, or an
// extended one (Internet or synthetic). It sets the version and the
// `AccessGranted` payload.
enum class ProtocolProfile { kLan, kExtended };

// Who approves a Host session: its owner, whose exchange permissions the
// Viewer gets, or nobody (a synthetic session, granted in advance, with no
// exchange).
enum class Approver { kOwner, kSynthetic };

// The `ProtocolVersion` payload: 6, 0, then 1 (LAN) or 5 (extended).
std::array<std::uint8_t, 3> ProtocolVersionPayload(ProtocolProfile profile);

// Sends this side's version, then requires the peer's to be identical.
void ExchangeVersion(PacketChannel& channel, ProtocolProfile profile);

// Host side of the local login; returns the session's rights (7 when there
// are no users). `users` is the list to check against; nullopt loads the
// local user store. `derive` is replaceable only for tests.
int HostLocalLogin(PacketChannel& channel,
                   std::optional<std::vector<LocalUser>> users,
                   LocalKeyDerivation derive = DeriveLocalUserKey);

// Checks one received `LocalLoginCredentials` payload (at most 545 bytes)
// against `users` and returns the rights; throws the login's messages.
// Overwrites `payload` with zero bytes whatever the outcome.
int CheckLocalCredentials(std::vector<std::uint8_t>& payload,
                          const std::vector<LocalUser>& users,
                          LocalKeyDerivation derive = DeriveLocalUserKey);

// Viewer side of the local login; returns the rights the Host granted. An
// empty `user_name` means code-only login. `password` is overwritten with
// zero bytes and emptied whatever the outcome.
int ViewerLocalLogin(PacketChannel& channel, std::string_view user_name,
                     std::string& password);

// Time limits of the owner approval; tests shorten them.
struct ApprovalLimits {
  std::chrono::milliseconds host_decision{45'000};
  std::chrono::milliseconds pending_interval{1'000};
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds viewer_wait{50'000};
};

// Host side: the caller has set `approval_state` (pending, or granted for a
// synthetic session) and posted the prompt. Sends `ApprovalPending` at once
// and then once per interval until the owner decides, the decision time
// passes or a stop is requested. Approved: sends `AccessGranted` (extended:
// one byte, 0 for a synthetic session, else `exchange_permissions`; LAN:
// empty) and
// returns true. Otherwise sends `AccessDenied`, posts the denial status and
// returns false.
bool HostAwaitApproval(PacketChannel& channel, SessionState& state,
                       ProtocolProfile profile, Approver approver,
                       const ApprovalLimits& limits = {});

// Viewer side: waits for the owner's decision, skipping `ApprovalPending`.
// Returns the exchange permissions (0 in a LAN session).
int ViewerAwaitApproval(PacketChannel& channel, ProtocolProfile profile,
                        const ApprovalLimits& limits = {});

// The Host owner's question: "Запрос от " + the Viewer's address (LAN) or
// "Партнёр через VPS подтвердил код" (Internet), then the rights question.
std::string ApprovalPrompt(bool internet, std::string_view peer_address,
                           int rights);

// Status banners of a running session for its rights.
std::string HostSessionBanner(int rights);
std::string ViewerSessionBanner(int rights);

// Host status after a denial or an unanswered prompt.
inline constexpr char kAccessNotGrantedStatus[] =
    "Доступ не разрешён. Приглашение больше не действует.";

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_ADMISSION_H_
