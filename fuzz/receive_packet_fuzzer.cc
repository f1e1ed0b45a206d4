// Drives a Host channel's record and framing layers from a scripted TLS
// client: after a real handshake, the input decides what the client sends
// (records of any plaintext, raw bytes, a renegotiation request) and how
// the stream cuts it; ReceivePacket then reads until the channel fails.
// Every packet returned must respect its type's inbound limit.
//
// Input: byte 0 = largest read (0: unlimited), then operations of one kind
// byte and, for records and raw bytes, a 2-byte big-endian length and that
// many bytes (records are capped at 16,384).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <stdexcept>

#include "net/identity.h"
#include "net/packet.h"
#include "net/secure_channel.h"
#include "support/tls_test_client.h"

namespace {

using solvanexus::ByteStream;
using solvanexus::testing::TlsTestClient;

// Connects the channel under test to the client synchronously: whatever the
// channel writes is handed to the client at once, and what the client
// answers is queued for the channel to read. An empty queue reads as a
// closed stream.
class PumpStream final : public ByteStream {
 public:
  PumpStream(TlsTestClient& client, size_t read_limit)
      : client_(client), read_limit_(read_limit) {
    client_.Handshake({});
    Queue(client_.TakeOutput());
  }

  void Queue(const std::vector<uint8_t>& bytes) {
    inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
  }

  std::optional<size_t> Read(std::span<uint8_t> buffer, TimePoint) override {
    const size_t size = std::min({buffer.size(), read_limit_, inbound_.size()});
    std::copy_n(inbound_.begin(), size, buffer.begin());
    inbound_.erase(inbound_.begin(), inbound_.begin() + size);
    return size;
  }

  bool WriteAll(std::span<const uint8_t> bytes) override {
    if (!client_done_) {
      client_done_ = client_.Handshake(bytes);
      Queue(client_.TakeOutput());
    }
    return true;
  }

  bool relayed() const override { return false; }

 private:
  TlsTestClient& client_;
  const size_t read_limit_;
  std::deque<uint8_t> inbound_;
  bool client_done_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto identity = solvanexus::lan::CreateIdentity();
  if (size == 0) return 0;
  const size_t read_limit = data[0] ? data[0] : SIZE_MAX;
  std::span<const uint8_t> script(data + 1, size - 1);

  TlsTestClient client;
  auto owned = std::make_unique<PumpStream>(client, read_limit);
  PumpStream& stream = *owned;
  std::unique_ptr<solvanexus::SecureChannel> channel;
  try {
    channel =
        solvanexus::OpenSecureChannel(std::move(owned), identity, "", true);
  } catch (const std::runtime_error&) {
    std::abort();  // The handshake itself is not under the input's control.
  }

  try {
    while (!script.empty()) {
      const uint8_t kind = script[0] % 3;
      script = script.subspan(1);
      if (kind == 2) {
        client.RequestRenegotiation();
        continue;
      }
      if (script.size() < 2) break;
      const size_t length =
          std::min((size_t{script[0]} << 8) | script[1], script.size() - 2);
      const auto bytes = script.subspan(2, length);
      script = script.subspan(2 + length);
      if (kind == 0) {
        client.WriteRecord(bytes.first(std::min<size_t>(length, 16'384)));
      } else {
        stream.Queue(client.TakeOutput());
        stream.Queue({bytes.begin(), bytes.end()});
      }
    }
  } catch (const std::runtime_error&) {
    // The client refuses to write while it renegotiates; the script ends.
  }
  stream.Queue(client.TakeOutput());

  try {
    for (;;) {
      const solvanexus::Packet packet = solvanexus::ReceivePacket(*channel);
      if (packet.payload.size() > solvanexus::InboundLimit(packet.type)) {
        std::abort();
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
