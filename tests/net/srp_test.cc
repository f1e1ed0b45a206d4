/*
 * Tests the access-code exchange that runs over an open secure channel: SrpServer on the host,
 * SrpClient on the viewer, and the packets that follow it. Besides round trips with differently
 * typed codes, a hand-made viewer built on Botan's SRP6 client and an independent HMAC
 * confirmation follows the wire format, so the host can be fed altered messages. A scripted host
 * feeds the viewer bad ones, and a relay with its own certificate shows that the exchange binds
 * the host's certificate fingerprint. A failing side shuts its socket down so that the peer's
 * blocked read ends, and both sides report the same message.
 */
#include "net/srp.h"

#include <botan/bigint.h>
#include <botan/dl_group.h>
#include <botan/srp6.h>
#include <botan/system_rng.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <future>
#include <set>

#include "net/endpoints.h"
#include "net/identity.h"
#include "net/packet.h"
#include "support/bytes.h"
#include "support/channel_pair.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;
using testing::ChannelPair;
using testing::Concat;
using testing::OpenChannelPair;
using testing::Throws;
using Bytes = std::vector<uint8_t>;

// Every refusal, whether a malformed code, a malformed message or a failed proof, reports this one
// message, and the tests match it exactly.
constexpr char kWrongCode[] = "Wrong access code or peer authentication failed";
constexpr char kCode[] = "9876KLMN";

Bytes Number(const Botan::BigInt& value) {
  // Encodes big-endian, left-padded to 384 bytes, the width of the 3072-bit group's modulus: the
  // value 2 becomes 383 zero bytes followed by 0x02.
  const auto encoded = Botan::BigInt::encode_1363(value, 384);
  return Bytes(encoded.begin(), encoded.end());
}

const Botan::BigInt& Modulus() {
  // Built once; this prime is the N that both public values must stay below.
  static const Botan::BigInt modulus = Botan::DL_Group("modp/srp/3072").get_p();
  return modulus;
}

// The confirmation as the wire format defines it, computed independently of
// the implementation under test.
Bytes Confirmation(const Bytes& key, const std::string& label,
                   const std::string& fingerprint, const Bytes& transcript) {
  // The MAC covers the prefix, made of the label (client, server or finish) and the certificate
  // fingerprint, followed by the transcript, so each confirmation is tied to its role and to the
  // certificate the peer saw.
  const std::string prefix =
      "Solvanexus-Native-LAN-v3:" + label + ":" + fingerprint + ":";
  const Bytes message = Concat(Bytes(prefix.begin(), prefix.end()), transcript);
  Bytes mac(32);
  unsigned size = 0;
  // HMAC-SHA256 keyed with the 384-byte SRP key; size receives 32, the length of the buffer.
  HMAC(EVP_sha256(), key.data(), int(key.size()), message.data(),
       message.size(), mac.data(), &size);
  return mac;
}

// Closes a channel after a failure, as a session does, so the peer wakes.
void CloseAfterFailure(ChannelPair& pair, bool host) {
  (host ? pair.host_socket : pair.viewer_socket)->Shutdown();
}

// The code is matched without regard to case or surrounding whitespace, so lowercase input and
// input padded with spaces, a tab and a newline all succeed; afterwards ordinary packets flow both
// ways over the same channel.
TEST(SrpTest, TcpTlsSrpThenPackets) {
  for (const char* typed : {kCode, "9876klmn", "  9876KlMn\t\n"}) {
    SCOPED_TRACE(typed);
    ChannelPair pair = OpenChannelPair();
    auto host = std::async(std::launch::async, [&] {
      // The host passes its own certificate fingerprint, which enters every confirmation.
      SrpServer(*pair.host, kCode, lan::CertificateFingerprint(*pair.identity));
      SendPacket(*pair.host, PacketType::kProtocolVersion, Bytes{0, 3, 1});
      return ReceivePacket(*pair.host);
    });
    SrpClient(*pair.viewer, typed);
    SendPacket(*pair.viewer, PacketType::kChatMessage, Bytes{'h', 'i'});
    const Packet version = ReceivePacket(*pair.viewer);
    EXPECT_EQ(version.type, PacketType::kProtocolVersion);
    EXPECT_EQ(version.payload, (Bytes{0, 3, 1}));
    const Packet chat = host.get();
    EXPECT_EQ(chat.type, PacketType::kChatMessage);
    EXPECT_EQ(chat.payload, (Bytes{'h', 'i'}));
  }
}

TEST(SrpTest, WrongCodeFailsBothSides) {
  ChannelPair pair = OpenChannelPair();
  auto host = std::async(std::launch::async, [&] {
    try {
      SrpServer(*pair.host, kCode, lan::CertificateFingerprint(*pair.identity));
    } catch (...) {
      CloseAfterFailure(pair, true);
      throw;
    }
  });
  // A code one character off makes the viewer throw; the host then closes its socket and reports
  // the shared message.
  EXPECT_THROW(SrpClient(*pair.viewer, "9876KLMP"), std::runtime_error);
  EXPECT_THAT([&] { host.get(); }, Throws(kWrongCode));
}

// Each typed code differs from the valid form by one character or by its length. With a 60-second
// read timeout and a silent host, any read would stall the test, so each must be refused before
// the network is touched.
TEST(SrpTest, InvalidCodeFailsBeforeReading) {
  ChannelOptions options;
  options.read_timeout = 60s;
  ChannelPair pair = OpenChannelPair(options);
  // Nothing is ever sent: a client that waited for the hello would block.
  for (const char* typed : {"9876KLM0", "9876KLMO", "1876KLMN", "I876KLMN",
                            "9876 KLMN", "9876KLM"}) {
    EXPECT_THAT([&] { SrpClient(*pair.viewer, typed); }, Throws(kWrongCode))
        << typed;
  }
  // The host side likewise refuses a malformed code without sending or reading.
  EXPECT_THAT([&] { SrpServer(*pair.host, "O", "00"); }, Throws(kWrongCode));
}

// Lengths on the wire: the hello is 400 bytes (16-byte salt, 384-byte B); the proof is 416 bytes
// (384-byte A, 32-byte client confirmation). The host then sends its own confirmation, expects a
// finish confirmation, and ends with an empty done packet.
TEST(SrpTest, HostChecksEveryClientMessage) {
  using Proof = std::function<Packet(const Bytes& a, const Bytes& mac)>;
  // Builds a proof maker from a packet type and a recipe that turns the honest A and client
  // confirmation into the payload.
  const auto with = [](PacketType type, std::function<Bytes(Bytes, Bytes)> f) {
    return Proof([=](const Bytes& a, const Bytes& mac) {
      return Packet{type, f(a, mac)};
    });
  };
  // Concat of A and the confirmation is the valid 416-byte payload.
  const auto honest = with(PacketType::kSrpClientProof, Concat);
  // The point at which the host must refuse: at the proof, at the finish, or not at all.
  enum Outcome { kAccepted, kProofRefused, kFinishRefused };
  const struct {
    const char* name;
    Proof proof;  // From the honest A and client confirmation.
    Outcome outcome;
  } cases[] = {
      {"honest", honest, kAccepted},
      {"wrong finish", honest, kFinishRefused},
      {"415 bytes",
       with(PacketType::kSrpClientProof,
            [](Bytes a, Bytes mac) {
              // Dropping the last confirmation byte leaves 415 bytes.
              mac.pop_back();
              return Concat(a, mac);
            }),
       kProofRefused},
      {"wrong type", with(PacketType::kSrpServerHello, Concat), kProofRefused},
      {"A = 0",
       with(PacketType::kSrpClientProof,
            [](Bytes, Bytes mac) { return Concat(Bytes(384), mac); }),
       kProofRefused},
      {"A = N",
       with(PacketType::kSrpClientProof,
            [](Bytes, Bytes mac) { return Concat(Number(Modulus()), mac); }),
       kProofRefused},
      {"A above N",
       with(PacketType::kSrpClientProof,
            [](Bytes, Bytes mac) { return Concat(Bytes(384, 0xff), mac); }),
       kProofRefused},
      {"wrong confirmation",
       with(PacketType::kSrpClientProof,
            [](Bytes a, Bytes mac) {
              // Flips one bit in the last confirmation byte.
              mac[31] ^= 1;
              return Concat(a, mac);
            }),
       kProofRefused},
  };
  // Collects every hello payload, so that distinct entries show each run drew its own salt and B.
  std::set<std::string> hellos;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelPair pair = OpenChannelPair();
    const std::string fingerprint = lan::CertificateFingerprint(*pair.identity);
    auto host = std::async(std::launch::async, [&] {
      try {
        SrpServer(*pair.host, kCode, fingerprint);
      } catch (...) {
        CloseAfterFailure(pair, true);
        throw;
      }
    });
    // A hand-made Viewer that follows the wire format step by step.
    const Packet hello = ReceivePacket(*pair.viewer);
    ASSERT_EQ(hello.type, PacketType::kSrpServerHello);
    ASSERT_EQ(hello.payload.size(), 400u);
    hellos.emplace(hello.payload.begin(), hello.payload.end());
    // The first 16 bytes are the salt; the remaining 384 are the server's public value B.
    const Bytes salt(hello.payload.begin(), hello.payload.begin() + 16);
    // Botan derives A and the shared key from the code, salt and B; the identity argument is the
    // same protocol string that opens the confirmation prefix.
    const auto [a_public, key] = Botan::srp6_client_agree(
        "Solvanexus-Native-LAN-v3", kCode, "modp/srp/3072", "SHA-256", salt,
        Botan::BigInt(hello.payload.data() + 16, 384), Botan::system_rng());
    const Bytes k(key.begin(), key.end());
    ASSERT_EQ(k.size(), 384u);
    const Bytes a = Number(a_public);
    // The transcript is the full hello followed by A, so the confirmations commit to every value
    // exchanged.
    const Bytes transcript = Concat(hello.payload, a);
    const Packet proof =
        c.proof(a, Confirmation(k, "client", fingerprint, transcript));
    SendPacket(*pair.viewer, proof.type, proof.payload);
    // The host must fail right after a bad proof, without sending its own.
    if (c.outcome == kProofRefused) {
      EXPECT_THAT([&] { host.get(); }, Throws(kWrongCode));
      continue;
    }
    const Packet server = ReceivePacket(*pair.viewer);
    EXPECT_EQ(server.type, PacketType::kSrpServerProof);
    EXPECT_EQ(server.payload,
              Confirmation(k, "server", fingerprint, transcript));
    // The wrong-finish case sends 32 zero bytes in place of the finish confirmation.
    SendPacket(*pair.viewer, PacketType::kSrpClientFinish,
               c.outcome == kAccepted
                   ? Confirmation(k, "finish", fingerprint, transcript)
                   : Bytes(32));
    if (c.outcome == kFinishRefused) {
      EXPECT_THAT([&] { host.get(); }, Throws(kWrongCode));
      continue;
    }
    // On success the host returns normally, and only then does the viewer receive an empty
    // kSrpDone.
    host.get();
    const Packet done = ReceivePacket(*pair.viewer);
    EXPECT_EQ(done.type, PacketType::kSrpDone);
    EXPECT_TRUE(done.payload.empty());
  }
  // Every attempt drew a fresh salt and server value.
  EXPECT_EQ(hellos.size(), std::size(cases));
}

// A scripted host sends one bad hello, and the viewer must refuse it with the shared message. In
// the last case the hello is well formed, so the host reads the proof and answers with 32 zero
// bytes, which the viewer must reject.
TEST(SrpTest, ViewerRefusesBadServerMessages) {
  const Bytes salt(16, 7);
  // B = 2 lies between 1 and N - 1, so that hello passes the range checks and only the proof can
  // fail.
  const Bytes two = Number(2);
  const struct {
    const char* name;
    Packet hello;
    bool send_server_proof;
  } cases[] = {
      {"399 bytes", {PacketType::kSrpServerHello, Bytes(399, 1)}, false},
      {"wrong type", {PacketType::kSrpClientProof, Concat(salt, two)}, false},
      {"B = 0", {PacketType::kSrpServerHello, Concat(salt, Bytes(384))}, false},
      {"B = N",
       {PacketType::kSrpServerHello, Concat(salt, Number(Modulus()))},
       false},
      {"forged server proof",
       {PacketType::kSrpServerHello, Concat(salt, two)},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelPair pair = OpenChannelPair();
    auto host = std::async(std::launch::async, [&] {
      SendPacket(*pair.host, c.hello.type, c.hello.payload);
      if (c.send_server_proof) {
        // 416 bytes is A (384) plus the client confirmation (32).
        EXPECT_EQ(ReceivePacket(*pair.host).payload.size(), 416u);
        SendPacket(*pair.host, PacketType::kSrpServerProof, Bytes(32));
      }
    });
    EXPECT_THAT([&] { SrpClient(*pair.viewer, kCode); }, Throws(kWrongCode));
    host.get();
  }
}

// A relay with its own certificate stands between the viewer and the host without knowing the
// code: it forwards the hello and the proof, then answers with 32 zero bytes. The viewer's
// confirmation covers the relay's fingerprint, not the host's, so the host refuses it, and the
// viewer refuses the relay's reply.
TEST(SrpTest, ManInTheMiddleWithOwnCertificateFailsBothSides) {
  // The attacker accepts the Viewer with its own certificate and relays the
  // exchange to the real Host; it does not know the code.
  auto listener = lan::ListenOn("127.0.0.1", 0);
  // Never set; AcceptPrivatePeer also gets a 10-second limit.
  const std::atomic<bool> stop{false};
  const auto host_identity = testing::SharedTestIdentity();
  const auto attacker_identity = lan::CreateIdentity();
  auto attacker_socket =
      lan::ConnectPrivate("127.0.0.1", lan::LocalPort(*listener));
  auto host_side = std::async(std::launch::async, [&] {
    auto socket = lan::AcceptPrivatePeer(*listener, stop, 10s);
    auto channel = OpenSecureChannel(socket, host_identity, "", true);
    try {
      SrpServer(*channel, kCode, lan::CertificateFingerprint(*host_identity));
    } catch (...) {
      socket->Shutdown();
      throw;
    }
  });
  auto to_host = OpenSecureChannel(attacker_socket, nullptr, "", true);

  auto attacker_listener = lan::ListenOn("127.0.0.1", 0);
  auto viewer_socket =
      lan::ConnectPrivate("127.0.0.1", lan::LocalPort(*attacker_listener));
  auto attacker = std::async(std::launch::async, [&] {
    auto socket = lan::AcceptPrivatePeer(*attacker_listener, stop, 10s);
    auto to_viewer = OpenSecureChannel(socket, attacker_identity, "", true);
    const Packet hello = ReceivePacket(*to_host);
    SendPacket(*to_viewer, hello.type, hello.payload);
    const Packet proof = ReceivePacket(*to_viewer);
    SendPacket(*to_host, proof.type, proof.payload);
    // The Host refuses; the attacker can only guess the server proof.
    SendPacket(*to_viewer, PacketType::kSrpServerProof, Bytes(32));
    ReceivePacket(*to_viewer);
  });
  // The viewer opens with no pin, which is allowed because a code is in use, and so sees the
  // relay's certificate.
  auto viewer = OpenSecureChannel(viewer_socket, nullptr, "", true);
  EXPECT_EQ(PeerFingerprint(*viewer),
            lan::CertificateFingerprint(*attacker_identity));
  EXPECT_THAT([&] { SrpClient(*viewer, kCode); }, Throws(kWrongCode));
  EXPECT_THAT([&] { host_side.get(); }, Throws(kWrongCode));
  // Shutting the viewer socket down ends the relay's final ReceivePacket, so its task finishes
  // with an error.
  viewer_socket->Shutdown();
  EXPECT_THROW(attacker.get(), std::runtime_error);
}

}  // namespace
}  // namespace solvanexus
