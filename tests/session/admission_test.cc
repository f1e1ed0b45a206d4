/*
 * Tests the session admission steps by playing a host and a viewer against each other over a
 * loopback channel pair: the version exchange, local login on each side, wiping of passwords and
 * credentials, owner approval, and the prompt and banner texts. Run puts the host on a separate
 * thread and the viewer on the test thread, turns runtime errors into an Outcome, and returns both
 * outcomes so each case can compare values and messages. Several tests script one side by hand
 * with SendPacket and ReceivePacket to feed the real function on the other side exact packets.
 */
#include "session/admission.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>

#include "net/packet.h"
#include "support/channel_pair.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr ProtocolProfile kLan = ProtocolProfile::kLan;
constexpr ProtocolProfile kExtended = ProtocolProfile::kExtended;
constexpr Approver kOwner = Approver::kOwner;
constexpr Approver kSynthetic = Approver::kSynthetic;

// What one side's admission step returned, or the message it failed with.
struct Outcome {
  // Stays -1 when the side throws, so the cases use -1 for a failed side.
  int value = -1;
  std::string error;
};

// Runs `host` and `viewer` against each other over a fresh loopback channel
// pair. A side that fails shuts its socket down, as a session does, so the
// other side's pending receive ends at once.
class AdmissionTest : public ::testing::Test {
 protected:
  using Side = std::function<int(SecureChannel&)>;

  // `after` runs once both sides are done, while the channels are open.
  std::pair<Outcome, Outcome> Run(const Side& host, const Side& viewer,
                                  const std::function<void()>& after = {}) {
    ChannelOptions options;
    options.read_timeout = 3s;
    testing::ChannelPair pair = testing::OpenChannelPair(options);
    // Only std::runtime_error becomes an Outcome; any other exception leaves the lambda, and for
    // the host it surfaces through the future's get.
    auto run = [](const Side& side, SecureChannel& channel,
                  lan::Socket& socket) {
      Outcome outcome;
      try {
        outcome.value = side(channel);
      } catch (const std::runtime_error& error) {
        outcome.error = error.what();
        socket.Shutdown();
      }
      return outcome;
    };
    // std::launch::async forces a real thread, so both blocking sides progress together; get waits
    // for the host before the pair goes away.
    auto host_outcome = std::async(std::launch::async, [&] {
      return run(host, *pair.host, *pair.host_socket);
    });
    Outcome viewer_outcome = run(viewer, *pair.viewer, *pair.viewer_socket);
    Outcome host_done = host_outcome.get();
    if (after) after();
    return {host_done, viewer_outcome};
  }

  // Uses a real clock and a status sink that drops messages; tests needing only one state share
  // this one.
  SessionState state_{std::chrono::steady_clock::now, [](std::string_view) {}};
};

// A fast stand-in for the real derivation: the key is the password's
// first byte repeated.
void FirstByteDerivation(std::string_view password, const LocalSalt&,
                         LocalKey& key) {
  // Because Alice's key is filled with 's', any password starting with 's' matches, and an empty
  // password gives an all-zero key.
  key.fill(password.empty() ? 0 : static_cast<std::uint8_t>(password[0]));
}

std::vector<LocalUser> Alice() {
  // The 5 is what a successful login as alice returns in the cases below.
  LocalUser alice{"alice", 5, {}, {}};
  alice.key.fill('s');
  return {alice};
}

// Encodes one length byte for the name, then the name, then the password with no separator:
// ("alice", "s") gives {5, 'a', 'l', 'i', 'c', 'e', 's'}.
Bytes Credentials(std::string_view name, std::string_view password) {
  std::string text(1, static_cast<char>(name.size()));
  text.append(name).append(password);
  return Bytes(text.begin(), text.end());
}

TEST_F(AdmissionTest, VersionExchangeNeedsIdenticalProfiles) {
  struct Case {
    ProtocolProfile host_profile;
    ProtocolProfile viewer_profile;
    const char* host_error;
    const char* viewer_error;
  };
  const Case cases[] = {
      {kLan, kLan, "", ""},
      {kExtended, kExtended, "", ""},
      {kLan, kExtended, "Update both computers to Solvanexus 0.6.0",
       "Update both computers to Solvanexus 0.15.0"},
      {kExtended, kLan, "Update both computers to Solvanexus 0.15.0",
       "Update both computers to Solvanexus 0.6.0"},
  };
  for (const Case& c : cases) {
    auto [host, viewer] = Run(
        [&](SecureChannel& ch) {
          ExchangeVersion(ch, c.host_profile);
          return 0;
        },
        [&](SecureChannel& ch) {
          ExchangeVersion(ch, c.viewer_profile);
          return 0;
        });
    EXPECT_EQ(host.error, c.host_error);
    EXPECT_EQ(viewer.error, c.viewer_error);
  }
  // The two profiles' payloads share their first two bytes and differ only in the third.
  EXPECT_EQ(ProtocolVersionPayload(kLan),
            (std::array<std::uint8_t, 3>{6, 0, 1}));
  EXPECT_EQ(ProtocolVersionPayload(kExtended),
            (std::array<std::uint8_t, 3>{6, 0, 5}));
}

TEST_F(AdmissionTest, HostChecksWhatTheViewerSends) {
  struct Case {
    std::vector<LocalUser> users;
    PacketType type;
    Bytes payload;
    int rights;
    const char* error;
  };
  // With no users, the host offers 0 and accepts an empty payload, returning 7. With users, a
  // 32-byte name and a 512-byte password still reach the password check, while a 33-byte name, an
  // empty name or an empty password are invalid before it.
  const Case cases[] = {
      {Alice(), PacketType::kLocalLoginCredentials, Credentials("alice", "s"),
       5, ""},
      {{}, PacketType::kLocalLoginCredentials, {}, 7, ""},
      {Alice(), PacketType::kLocalLoginCredentials, Credentials("alice", "x"),
       -1, "Local username or password is incorrect"},
      {Alice(), PacketType::kLocalLoginCredentials, Credentials("bob", "s"), -1,
       "Local username or password is incorrect"},
      // The largest payload still reaches the check.
      {Alice(), PacketType::kLocalLoginCredentials,
       Credentials(std::string(32, 'a'), std::string(512, 's')), -1,
       "Local username or password is incorrect"},
      {Alice(), PacketType::kLocalLoginCredentials,
       Credentials(std::string(33, 'a'), "s"), -1, "Invalid local credentials"},
      {Alice(), PacketType::kLocalLoginCredentials, Credentials("alice", ""),
       -1, "Invalid local credentials"},
      {Alice(), PacketType::kLocalLoginCredentials, Credentials("", "s"), -1,
       "Invalid local credentials"},
      {Alice(),
       PacketType::kLocalLoginCredentials,
       {},
       -1,
       "Local username and password required"},
      {{},
       PacketType::kLocalLoginCredentials,
       Credentials("alice", "s"),
       -1,
       "Peer has no local users; choose code-only login"},
      {Alice(), PacketType::kProtocolVersion, Credentials("alice", "s"), -1,
       "Local login protocol mismatch; update both PCs to 0.8.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto [host, viewer] = Run(
        [&](SecureChannel& ch) {
          return HostLocalLogin(ch, c.users, FirstByteDerivation);
        },
        [&](SecureChannel& ch) {
          const Packet offer = ReceivePacket(ch);
          // The offer is a single byte: 1 when the host has users and 0 otherwise.
          EXPECT_EQ(offer.payload,
                    Bytes{std::uint8_t(c.users.empty() ? 0 : 1)});
          SendPacket(ch, c.type, c.payload);
          const Packet result = ReceivePacket(ch);
          EXPECT_EQ(result.type, PacketType::kLocalLoginResult);
          return result.payload.at(0);
        });
    // On a host failure the viewer must also end at -1, so its receive of the result fails once
    // the host shuts its socket.
    EXPECT_EQ(host.error, c.error);
    EXPECT_EQ(host.value, c.rights);
    EXPECT_EQ(viewer.value, c.rights);
  }
}

TEST_F(AdmissionTest, ViewerChecksWhatTheHostOffersAndGrants) {
  struct Case {
    std::string name;
    std::string password;
    Bytes offer;
    Bytes result;
    int rights;
    const char* error;
    bool sends;  // Whether the Viewer sent credentials.
  };
  // After credentials go out, only a one-byte result is accepted, and {2} and {6} are refused too.
  // Each case with sends false is refused by the viewer before it sends anything.
  const Case cases[] = {
      {"alice", "s", {1}, {5}, 5, "", true},
      {"", "", {0}, {7}, 7, "", true},
      {"alice", "s", {1}, {2}, -1, "Local login rejected", true},
      {"alice", "s", {1}, {6}, -1, "Local login rejected", true},
      {"alice", "s", {1}, {5, 5}, -1, "Local login rejected", true},
      {"alice",
       std::string(513, 'p'),
       {1},
       {5},
       -1,
       "Host requires local login and password",
       false},
      {"", "s", {1}, {5}, -1, "Host requires local login and password", false},
      {"alice",
       "",
       {1},
       {5},
       -1,
       "Host requires local login and password",
       false},
      {std::string(33, 'a'),
       "s",
       {1},
       {5},
       -1,
       "Host requires local login and password",
       false},
      {"alice",
       "s",
       {0},
       {7},
       -1,
       "Host has no local users; choose code-only login",
       false},
      {"alice",
       "s",
       {2},
       {7},
       -1,
       "Update both PCs to Solvanexus 0.8.0 for LAN access",
       false},
      {"alice",
       "s",
       {},
       {7},
       -1,
       "Update both PCs to Solvanexus 0.8.0 for LAN access",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto [host, viewer] = Run(
        [&](SecureChannel& ch) {
          SendPacket(ch, PacketType::kLocalLoginOffer, c.offer);
          const Packet credentials = ReceivePacket(ch);
          // The host sees credentials only after offering 1; after any other offer it expects an
          // empty payload.
          EXPECT_EQ(credentials.payload, c.offer == Bytes{1}
                                             ? Credentials(c.name, c.password)
                                             : Bytes{});
          SendPacket(ch, PacketType::kLocalLoginResult, c.result);
          return 0;
        },
        [&](SecureChannel& ch) {
          // A copy, because ViewerLocalLogin takes the password by non-const reference and empties
          // it, as the next test checks.
          std::string password = c.password;
          return ViewerLocalLogin(ch, c.name, password);
        });
    EXPECT_EQ(viewer.error, c.error);
    EXPECT_EQ(viewer.value, c.rights);
    // A Viewer that refuses sends nothing: the Host only sees it leave.
    EXPECT_EQ(host.error.empty(), c.sends);
  }
}

// Reads `size` bytes at `data`; the buffer must still be allocated.
bool AllZero(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::all_of(bytes, bytes + size,
                     [](std::uint8_t b) { return b == 0; });
}

TEST_F(AdmissionTest, PasswordsAndCredentialsAreWipedEitherWay) {
  for (const char* sent : {"secret-password", "wrong-password"}) {
    // Host: the received payload, whatever the outcome.
    Bytes payload = Credentials("alice", sent);
    try {
      // Errors are swallowed, so the wipe is checked for the accepted and the rejected password
      // alike.
      CheckLocalCredentials(payload, Alice(), FirstByteDerivation);
    } catch (const std::runtime_error&) {
    }
    // Wiped in place: the size is unchanged and every byte is zero.
    EXPECT_EQ(payload.size(), Credentials("alice", sent).size());
    EXPECT_TRUE(AllZero(payload.data(), payload.size()));

    // Viewer: the password string, kept in heap storage the test can see.
    std::string password = std::string(sent) + std::string(32, '!');
    // The padding makes the string long enough to need its own buffer; the pointer and size are
    // kept so that buffer can be read after the login empties the string.
    const char* storage = password.data();
    const std::size_t size = password.size();
    auto [host, viewer] = Run(
        [&](SecureChannel& ch) {
          return HostLocalLogin(ch, Alice(), FirstByteDerivation);
        },
        [&](SecureChannel& ch) {
          return ViewerLocalLogin(ch, "alice", password);
        });
    // With the first-byte derivation, "secret-password" yields an all-'s' key that matches alice,
    // while "wrong-password" does not.
    EXPECT_EQ(viewer.value, sent[0] == 's' ? 5 : -1);
    EXPECT_TRUE(password.empty());
    // If the buffer had moved, the check below would read memory the string no longer owns; an
    // emptied string with the same data pointer still owns it.
    ASSERT_EQ(password.data(), storage);
    EXPECT_TRUE(AllZero(storage, size));
  }
  // Refused before sending: still wiped.
  std::string password(513, 'p');
  const char* storage = password.data();
  Run(
      [&](SecureChannel& ch) {
        return HostLocalLogin(ch, Alice(), FirstByteDerivation);
      },
      [&](SecureChannel& ch) {
        return ViewerLocalLogin(ch, "alice", password);
      });
  EXPECT_TRUE(password.empty());
  EXPECT_TRUE(AllZero(storage, 513));
}

// Whether the process's writable memory holds `masked` XOR `mask` anywhere,
// freed heap included. The test keeps only the masked form, so its own
// copy never matches. Reads through /proc/self/mem, which skips pages that
// cannot be read instead of faulting; huge reservations (sanitizer shadow)
// are left out.
bool WritableMemoryHolds(const std::string& masked, std::uint8_t mask) {
  // Walks /proc/self/maps line by line and scans each readable, writable region of at most 1 GiB
  // in 1 MiB reads, testing every offset against the masked bytes after XOR with mask. A region
  // ends at its first failed or empty read.
  std::ifstream maps("/proc/self/maps");
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("cannot read /proc/self/mem");
  std::vector<std::uint8_t> chunk(1 << 20);
  bool found = false;
  std::string line;
  while (!found && std::getline(maps, line)) {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 ||
        perms[0] != 'r' || perms[1] != 'w' || end - begin > (1u << 30)) {
      continue;
    }
    // With a full 1,048,576-byte read and a 40-byte password, the next read starts 1,048,537 bytes
    // further on, so the last 39 bytes are scanned again together with what follows.
    for (std::uintptr_t at = begin; !found && at < end;) {
      const ssize_t got = pread(
          mem, chunk.data(), std::min<std::uintptr_t>(chunk.size(), end - at),
          static_cast<off_t>(at));
      if (got <= 0) break;
      const std::size_t size = static_cast<std::size_t>(got);
      for (std::size_t i = 0; !found && i + masked.size() <= size; ++i) {
        found = std::equal(masked.begin(), masked.end(), chunk.begin() + i,
                           [mask](char m, std::uint8_t b) {
                             return static_cast<std::uint8_t>(m) == (b ^ mask);
                           });
      }
      // Overlap the next read so a copy across the boundary is seen.
      at += size > masked.size() ? size - masked.size() + 1 : size;
    }
  }
  // The buffer held raw memory, possibly the password itself; zeroing it keeps that copy out of
  // freed heap for the next search.
  std::fill(chunk.begin(), chunk.end(), 0);
  close(mem);
  return found;
}

TEST_F(AdmissionTest, NoCopyOfThePasswordOutlivesTheLogin) {
  // Built at run time so no constant holds it; its first byte makes the
  // test derivation accept it. The session keeps its channels, so no copy
  // may remain while they are open either.
  constexpr std::uint8_t kMask = 0x5a;
  // Random letters after a fixed 's' give a password no constant holds, while the first-byte
  // derivation still accepts it for alice.
  std::mt19937 random(std::random_device{}());
  std::string password(40, '\0');
  std::string masked(40, '\0');
  for (std::size_t i = 0; i < password.size(); ++i) {
    password[i] = static_cast<char>(i == 0 ? 's' : 'a' + random() % 26);
    masked[i] = static_cast<char>(password[i] ^ kMask);
  }
  auto [host, viewer] = Run(
      [&](SecureChannel& ch) {
        return HostLocalLogin(ch, Alice(), FirstByteDerivation);
      },
      [&](SecureChannel& ch) {
        return ViewerLocalLogin(ch, "alice", password);
      },
      [&] { EXPECT_FALSE(WritableMemoryHolds(masked, kMask)); });
  // 5 confirms the login succeeded, so the search covered the accepted path.
  EXPECT_EQ(host.value, 5);
  EXPECT_FALSE(WritableMemoryHolds(masked, kMask));  // Closed channels too.
}

// Host approval against a Viewer admission, with the owner deciding from
// another thread after 50 ms (no decision when `approve` is empty).
struct ApprovalCase {
  ProtocolProfile profile;
  Approver approver;
  std::optional<bool> approve;
  int permissions;
  bool host_granted;
  int viewer_permissions;
  const char* viewer_error;
};

TEST_F(AdmissionTest, OwnerDecisionReachesTheViewer) {
  // The kLan grant gives the viewer 0 even when 3 is decided. The synthetic approver is preset to
  // grant 3, yet the viewer still gets 0. With no decision, the host denies at the 500 ms limit.
  const ApprovalCase cases[] = {
      {kExtended, kOwner, true, 3, true, 3, ""},
      {kExtended, kOwner, true, 0, true, 0, ""},
      {kLan, kOwner, true, 3, true, 0, ""},
      {kExtended, kSynthetic, std::nullopt, 3, true, 0, ""},  // Grants 0.
      {kExtended, kOwner, false, 3, false, -1, "Owner denied access"},
      {kLan, kOwner, std::nullopt, 0, false, -1, "Owner denied access"},
  };
  ApprovalLimits limits;
  limits.host_decision = 500ms;
  for (const ApprovalCase& c : cases) {
    // A fresh state per case, since the approval state and status text change during a run.
    SessionState state(std::chrono::steady_clock::now, [](std::string_view) {});
    const bool synthetic = c.approver == kSynthetic;
    state.approval_state =
        synthetic ? ApprovalState::kGranted : ApprovalState::kPending;
    state.exchange_permissions = synthetic ? c.permissions : 0;
    std::thread owner([&] {
      // Without a decision the thread ends at once, and the host reaches its limit.
      if (!c.approve) return;
      std::this_thread::sleep_for(50ms);
      state.DecideApproval(*c.approve, c.permissions);
    });
    auto [host, viewer] = Run(
        [&](SecureChannel& ch) {
          return HostAwaitApproval(ch, state, c.profile, c.approver, limits)
                     ? 1
                     : 0;
        },
        [&](SecureChannel& ch) {
          return ViewerAwaitApproval(ch, c.profile, limits);
        });
    // Joined before the checks, because the thread uses state and the case by reference.
    owner.join();
    EXPECT_EQ(host.value, c.host_granted ? 1 : 0);
    EXPECT_EQ(viewer.value, c.viewer_permissions);
    EXPECT_EQ(viewer.error, c.viewer_error);
    // A grant leaves the status text empty; each refusal here sets kAccessNotGrantedStatus.
    EXPECT_EQ(state.status_text(),
              c.host_granted ? "" : kAccessNotGrantedStatus);
  }
}

TEST_F(AdmissionTest, HostSendsPendingEachIntervalThenDeniesAtTheLimit) {
  ApprovalLimits limits;
  limits.host_decision = 500ms;
  limits.pending_interval = 100ms;
  auto [host, viewer] = Run(
      [&](SecureChannel& ch) {
        return HostAwaitApproval(ch, state_, kExtended, kOwner, limits) ? 1 : 0;
      },
      [&](SecureChannel& ch) {
        // Counts pending packets until the first other packet, which must be an empty access
        // denial.
        int pending = 0;
        for (;;) {
          const Packet packet = ReceivePacket(ch);
          if (packet.type != PacketType::kApprovalPending) {
            EXPECT_EQ(packet.type, PacketType::kAccessDenied);
            EXPECT_TRUE(packet.payload.empty());
            return pending;
          }
          ++pending;
        }
      });
  EXPECT_EQ(host.value, 0);
  // One at once, then one per interval: about 5 in 500 ms.
  EXPECT_GE(viewer.value, 3);
  EXPECT_LE(viewer.value, 6);
}

// A stop ends the owner's wait at once: the poll, the pending interval and
// the decision limit are all far longer than the test takes.
TEST_F(AdmissionTest, StopRequestEndsTheApprovalWait) {
  ApprovalLimits limits;
  limits.host_decision = limits.pending_interval = limits.poll = 20s;
  const auto start = std::chrono::steady_clock::now();
  auto [host, viewer] = Run(
      [&](SecureChannel& ch) {
        return HostAwaitApproval(ch, state_, kExtended, kOwner, limits) ? 1 : 0;
      },
      [&](SecureChannel& ch) {
        EXPECT_EQ(ReceivePacket(ch).type, PacketType::kApprovalPending);
        // The stop is set from the viewer thread right after the first pending packet; WakeAll
        // rouses the host's wait instead of leaving it to the 20 s poll.
        state_.stop_requested = true;
        state_.WakeAll();
        EXPECT_EQ(ReceivePacket(ch).type, PacketType::kAccessDenied);
        return 0;
      });
  // Far under 20 s, which shows the wait ended on the stop and not on a timer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(host.value, 0);
  // An empty viewer error means the denial arrived as a packet the viewer read, not as a closed
  // socket.
  EXPECT_EQ(viewer.error, "");
  EXPECT_EQ(state_.status_text(), kAccessNotGrantedStatus);
}

TEST_F(AdmissionTest, ViewerGivesUpAfterItsLimitDespitePending) {
  ApprovalLimits limits;
  limits.viewer_wait = 300ms;
  // Ends the host's sending loop once the viewer has given up.
  std::atomic<bool> done{false};
  auto [host, viewer] = Run(
      [&](SecureChannel& ch) {
        while (!done) {
          SendPacket(ch, PacketType::kApprovalPending, {});
          std::this_thread::sleep_for(50ms);
        }
        return 0;
      },
      [&](SecureChannel& ch) {
        const auto start = std::chrono::steady_clock::now();
        try {
          ViewerAwaitApproval(ch, kExtended, limits);
        } catch (...) {
          // Rethrown after setting done, so Run still records the viewer's message.
          done = true;
          // The full 300 ms passed even though a pending packet arrived every 50 ms.
          EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
          throw;
        }
        return 0;
      });
  EXPECT_EQ(viewer.error, "Owner approval timeout");
}

TEST_F(AdmissionTest, ViewerChecksTheApprovalPayload) {
  struct Case {
    ProtocolProfile profile;
    PacketType type;
    Bytes payload;
    int permissions;
    const char* error;
  };
  // An extended grant needs exactly one byte, and 4 is refused where 3 passes. A kLan grant must
  // be empty. A second pending with a payload, or another packet type, ends as a denial.
  const Case cases[] = {
      {kExtended, PacketType::kAccessGranted, {3}, 3, ""},
      {kLan, PacketType::kAccessGranted, {}, 0, ""},
      {kExtended,
       PacketType::kAccessGranted,
       {4},
       -1,
       "Invalid exchange permission"},
      {kExtended,
       PacketType::kAccessGranted,
       {},
       -1,
       "Invalid exchange permission"},
      {kExtended,
       PacketType::kAccessGranted,
       {1, 1},
       -1,
       "Invalid exchange permission"},
      {kLan,
       PacketType::kAccessGranted,
       {0},
       -1,
       "Unexpected approval payload"},
      {kExtended, PacketType::kAccessDenied, {}, -1, "Owner denied access"},
      {kExtended, PacketType::kApprovalPending, {0}, -1, "Owner denied access"},
      {kExtended, PacketType::kKeepalive, {}, -1, "Owner denied access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto [host, viewer] = Run(
        [&](SecureChannel& ch) {
          // A plain pending packet first, after which the viewer keeps waiting.
          SendPacket(ch, PacketType::kApprovalPending, {});
          SendPacket(ch, c.type, c.payload);
          return 0;
        },
        [&](SecureChannel& ch) { return ViewerAwaitApproval(ch, c.profile); });
    EXPECT_EQ(viewer.value, c.permissions);
    EXPECT_EQ(viewer.error, c.error);
  }
}

TEST(AdmissionTextTest, PromptsAndBannersFollowTheRights) {
  struct Case {
    int rights;
    const char* question;
    const char* host_banner;
    const char* viewer_banner;
  };
  const Case cases[] = {
      {7, ": разрешить просмотр и управление?",
       "ИДЁТ УДАЛЁННОЕ УПРАВЛЕНИЕ • Ctrl+Alt+F10 — стоп",
       "Подключено · управление"},
      {3, ": разрешить просмотр и управление?",
       "ИДЁТ УДАЛЁННОЕ УПРАВЛЕНИЕ • Ctrl+Alt+F10 — стоп",
       "Подключено · управление"},
      {5, ": разрешить просмотр без управления?",
       "ИДЁТ ПРОСМОТР • управление запрещено", "Подключено · только просмотр"},
      {1, ": разрешить просмотр без управления?",
       "ИДЁТ ПРОСМОТР • управление запрещено", "Подключено · только просмотр"},
      {4, ": разрешить чат без показа экрана?",
       "ИДЁТ ЧАТ • экран не передаётся",
       "Подключено · только чат, экран скрыт"},
  };
  for (const Case& c : cases) {
    // With false the prompt names the address; with true a fixed phrase takes its place and the
    // address does not appear. Rights 7 and 3 share every text, as do 5 and 1.
    EXPECT_EQ(ApprovalPrompt(false, "192.168.1.20", c.rights),
              std::string("Запрос от 192.168.1.20") + c.question);
    EXPECT_EQ(ApprovalPrompt(true, "203.0.113.5", c.rights),
              std::string("Партнёр через VPS подтвердил код") + c.question);
    EXPECT_EQ(HostSessionBanner(c.rights), c.host_banner);
    EXPECT_EQ(ViewerSessionBanner(c.rights), c.viewer_banner);
  }
}

}  // namespace
}  // namespace solvanexus
