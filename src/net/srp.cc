/*
 * Proves both sides know the same access code with SRP-6a over a packet channel, then confirms
 * with HMACs that they share its key and saw the same TLS certificate. The Host sends salt ‖ B
 * (400 bytes), the Viewer answers A ‖ client MAC (416), the Host returns its MAC (32), the Viewer
 * sends a finish MAC (32), and the Host ends with an empty kSrpDone. Each MAC covers the
 * transcript salt ‖ B ‖ A under its own label. Botan errors and every proof failure become Fail's
 * one message.
 */
#include "net/srp.h"

#include <botan/bigint.h>
#include <botan/dl_group.h>
#include <botan/exceptn.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
#include <botan/srp6.h>
#include <botan/system_rng.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/random.h"
#include "net/access_code.h"
#include "net/packet.h"
#include "net/packet_channel.h"

namespace solvanexus {
namespace {

// Serves as the SRP user name and starts every MAC prefix.
constexpr char kIdentity[] = "Solvanexus-Native-LAN-v3";
constexpr char kGroup[] = "modp/srp/3072";
constexpr char kHash[] = "SHA-256";
// 3072 bits; every public value travels padded to this length.
constexpr size_t kNumberSize = 384;  // Bytes of the group's modulus.
constexpr size_t kSaltSize = 16;
constexpr size_t kMacSize = 32;

using Bytes = std::vector<uint8_t>;
using Secret = Botan::secure_vector<uint8_t>;

[[noreturn]] void Fail() {
  throw std::runtime_error("Wrong access code or peer authentication failed");
}

// The normalised code, wiped when the exchange ends however it ends.
class CodeCopy {
 public:
  explicit CodeCopy(std::string_view typed) : code_(NormaliseCode(typed)) {}
  // Runs on every exit, Fail's exception included.
  ~CodeCopy() { Wipe(code_); }
  const std::string& get() const { return code_; }

 private:
  std::string code_;
};

// A public value must lie strictly between 0 and the modulus.
Botan::BigInt DecodePublic(const uint8_t* bytes) {
  // Built once, on first use. A value of 1 passes; 0 and the modulus itself fail.
  static const Botan::BigInt modulus = Botan::DL_Group(kGroup).get_p();
  Botan::BigInt value(bytes, kNumberSize);
  if (value <= 0 || value >= modulus) Fail();
  return value;
}

Bytes Encode(const Botan::BigInt& value) {
  // encode_1363 left-pads with zeros, so a value with leading zero bytes still fills its fixed
  // 384-byte slot.
  const Secret encoded = Botan::BigInt::encode_1363(value, kNumberSize);
  return Bytes(encoded.begin(), encoded.end());
}

// HMAC-SHA-256 keyed with K over "<identity>:<label>:<fingerprint>:" and
// the transcript salt ‖ B ‖ A.
Secret Confirmation(const Secret& key, std::string_view label,
                    std::string_view fingerprint, const Bytes& transcript) {
  auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
  mac->set_key(key);
  // The label keeps the three MACs distinct, and a side that saw a different certificate computes
  // different MACs and fails at the first check.
  const std::string prefix = std::string(kIdentity) + ":" + std::string(label) +
                             ":" + std::string(fingerprint) + ":";
  mac->update(prefix);
  mac->update(transcript);
  return mac->final();
}

bool Matches(const uint8_t* received, const Secret& expected) {
  // Compares exactly 32 bytes in constant time; Expect's size check guarantees the received buffer
  // holds them.
  return Botan::constant_time_compare(received, expected.data(), kMacSize);
}

Packet Expect(PacketChannel& channel, PacketType type, size_t size) {
  Packet packet = ReceivePacket(channel);
  // A wrong type or a wrong length fails, so the fixed-offset reads that follow stay inside the
  // payload.
  if (packet.type != type || packet.payload.size() != size) Fail();
  return packet;
}

void Send(PacketChannel& channel, PacketType type, const Bytes& payload) {
  SendPacket(channel, type, payload);
}

}  // namespace

void SrpServer(PacketChannel& channel, std::string_view access_code,
               std::string_view own_fingerprint) {
  try {
    // The transcript begins as the random salt; salt keeps a copy before B is appended.
    Bytes transcript(kSaltSize);
    Botan::system_rng().randomize(transcript.data(), kSaltSize);
    const CodeCopy code(access_code);
    const Bytes salt = transcript;
    Botan::SRP6_Server_Session session;
    // The verifier is derived from the code and this session's fresh salt; step1 returns B.
    const Botan::BigInt b_public =
        session.step1(Botan::generate_srp6_verifier(kIdentity, code.get(), salt,
                                                    kGroup, kHash),
                      kGroup, kHash, Botan::system_rng());
    const Bytes b_bytes = Encode(b_public);
    transcript.insert(transcript.end(), b_bytes.begin(), b_bytes.end());
    Send(channel, PacketType::kSrpServerHello, transcript);

    const Packet proof =
        Expect(channel, PacketType::kSrpClientProof, kNumberSize + kMacSize);
    // Appends only A, the first 384 bytes, so both sides MAC salt ‖ B ‖ A.
    transcript.insert(transcript.end(), proof.payload.begin(),
                      proof.payload.begin() + kNumberSize);
    const Secret key =
        session.step2(DecodePublic(proof.payload.data())).bits_of();
    // The Viewer's MAC is checked before the Host reveals its own.
    if (!Matches(proof.payload.data() + kNumberSize,
                 Confirmation(key, "client", own_fingerprint, transcript))) {
      Fail();
    }
    const Secret server =
        Confirmation(key, "server", own_fingerprint, transcript);
    Send(channel, PacketType::kSrpServerProof,
         Bytes(server.begin(), server.end()));

    const Packet finish =
        Expect(channel, PacketType::kSrpClientFinish, kMacSize);
    if (!Matches(finish.payload.data(),
                 Confirmation(key, "finish", own_fingerprint, transcript))) {
      Fail();
    }
    Send(channel, PacketType::kSrpDone, {});
  } catch (const Botan::Exception&) {
    // Botan's errors, e.g. from step2, get the same message as a wrong code.
    Fail();
  }
}

void SrpClient(PacketChannel& channel, std::string_view access_code) {
  try {
    const CodeCopy code(access_code);
    // The TLS peer fingerprint takes the place of the Host's own, so the MACs match only for the
    // same certificate.
    const std::string& fingerprint = channel.peer_fingerprint();
    const Packet hello =
        Expect(channel, PacketType::kSrpServerHello, kSaltSize + kNumberSize);
    // The first 16 bytes are the salt, the next 384 are B.
    const Bytes salt(hello.payload.begin(), hello.payload.begin() + kSaltSize);
    const auto [a_public, session_key] = Botan::srp6_client_agree(
        kIdentity, code.get(), kGroup, kHash, salt,
        DecodePublic(hello.payload.data() + kSaltSize), Botan::system_rng());
    const Secret key = session_key.bits_of();
    // The whole hello already gives salt ‖ B; A is appended next.
    Bytes transcript = hello.payload;
    const Bytes a_bytes = Encode(a_public);
    transcript.insert(transcript.end(), a_bytes.begin(), a_bytes.end());

    Bytes proof = a_bytes;
    const Secret client = Confirmation(key, "client", fingerprint, transcript);
    proof.insert(proof.end(), client.begin(), client.end());
    Send(channel, PacketType::kSrpClientProof, proof);

    const Packet server =
        Expect(channel, PacketType::kSrpServerProof, kMacSize);
    if (!Matches(server.payload.data(),
                 Confirmation(key, "server", fingerprint, transcript))) {
      Fail();
    }
    const Secret finish = Confirmation(key, "finish", fingerprint, transcript);
    Send(channel, PacketType::kSrpClientFinish,
         Bytes(finish.begin(), finish.end()));
    // Returns only once the Host has accepted the finish MAC.
    Expect(channel, PacketType::kSrpDone, 0);
  } catch (const Botan::Exception&) {
    Fail();
  }
}

}  // namespace solvanexus
