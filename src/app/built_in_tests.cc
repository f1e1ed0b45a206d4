/*
 * Runs the program's built-in self-checks on synthetic data, in memory and over loopback TCP, one
 * group after another. Check hands a false condition's message to Fail, and ErrorOf turns an
 * exception into its message so a group can compare an expected failure by text. OpenChannels and
 * ProveCode run the Host side on an async thread and the Viewer side on the caller's, because both
 * ends of one loopback pair must make progress at once. The first failed check stops the run. The
 * transport group counts its passed checks, and RunBuiltInTests insists on seven.
 */
#include "app/built_in_tests.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/fail.h"
#include "base/report.h"
#include "chat/chat.h"
#include "exchange/exchange_message.h"
#include "exchange/path_policy.h"
#include "input/host_input.h"
#include "input/input_event.h"
#include "localusers/local_users.h"
#include "net/endpoints.h"
#include "net/identity.h"
#include "net/packet.h"
#include "net/relay_client.h"
#include "net/secure_channel.h"
#include "net/srp.h"
#include "platform/input_injector.h"
#include "service/account_api.h"
#include "service/form_encoding.h"
#include "video/frame.h"
#include "video/scaled_canvas.h"
#include "video/update_decoder.h"
#include "video/update_encoder.h"

namespace solvanexus {
namespace {

// Every failed check goes through Fail with its message; a passing one does nothing, so the group
// carries on.
void Check(bool condition, const char* message) {
  if (!condition) Fail(message);
}

// The message `run` fails with, or "" when it does not.
template <typename Run>
std::string ErrorOf(Run run) {
  // Only std::exception is caught, and anything else propagates. An empty result means `run`
  // returned normally, unless it threw with an empty message.
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Views the text's bytes in place, so the span is valid only while `text`'s storage is.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void CheckExchange() {
  // A non-ASCII message makes the round trip cover multi-byte UTF-8. The first byte must be the op
  // code, followed by the number and then the string.
  const std::vector<uint8_t> error = WriteExchangeError(7, "Нет доступа");
  ExchangeReader reader(error);
  Check(error[0] == static_cast<uint8_t>(ExchangeOp::kExchangeError) &&
            reader.U64() == 7 && reader.String() == "Нет доступа",
        "Exchange message not read back");
  // End comes after the last field and is not wrapped in ErrorOf, so any complaint from it fails
  // the whole run.
  reader.End();
  // Dropping the last 3 bytes cuts into the trailing string, so it is the string read that must
  // fail, not the number read before it.
  const std::vector<uint8_t> cut(error.begin(), error.end() - 3);
  Check(ErrorOf([&] {
          ExchangeReader short_reader(cut);
          short_reader.U64();
          short_reader.String();
        }) == "Invalid exchange string",
        "Cut exchange message accepted");
  // A path climbing out through ".." must be refused even in the mode where the file may be
  // missing. A plain file name may carry no directory part.
  Check(!ErrorOf([] {
           CheckTransferPath("/tmp/../etc/passwd", PathMode::kMayBeMissing);
         }).empty() &&
            IsPlainFileName("report.txt") && !IsPlainFileName("../report.txt"),
        "Transfer path rule broken");
}

// A screen of flat colours, like windows and text: coded without loss.
Frame FlatScreen() {
  // 640 × 360 with 40-pixel horizontal bands and a pattern repeating every 3 columns: only a few
  // flat colours.
  Frame frame = NewFrame(640, 360);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      uint8_t* pixel = frame.row(y) + size_t(x) * 4;
      const bool band = (y / 40) % 2 == 0;
      pixel[0] = band ? 240 : 30;
      pixel[1] = static_cast<uint8_t>(x % 3 == 0 ? 200 : 60);
      pixel[2] = band ? 20 : 220;
      pixel[3] = 255;
    }
  }
  return frame;
}

void CheckScreenUpdates() {
  UpdateEncoder encoder;
  UpdateDecoder decoder;
  Frame first = FlatScreen();
  // Each frame adds rectangles to the one before, so every encode below has a real change to send.
  FillRect(first, {100, 100, 64, 48}, 0xFF0000FFu);
  Frame second = first;
  FillRect(second, {300, 200, 200, 20}, 0xFF00FF00u);
  FillRect(second, {10, 10, 12, 330}, 0xFFFFFFFFu);
  // One encoder and one decoder take both frames in order, so the second is coded against the
  // first. Each must decode to exactly its source pixels.
  for (const Frame& frame : {first, second}) {
    const auto shared = std::make_shared<const Frame>(frame);
    const EncodedUpdate update = encoder.Encode(shared);
    Check(!update.payload.empty(), "Changed screen sent no update");
    const FramePtr decoded = decoder.Decode(update.kind, update.payload);
    Check(decoded->pixels == frame.pixels, "Decoded update differs");
  }
  // The same picture again changes nothing, so the encoder must send an empty payload.
  const EncodedUpdate idle =
      encoder.Encode(std::make_shared<const Frame>(second));
  Check(idle.payload.empty(), "Unchanged screen sent an update");
}

void CheckLocalUsers() {
  // VerifyLocalUser returns the 5 given here on success and 0 on a wrong password or unknown name.
  const LocalUser user = MakeLocalUser("club.admin", "parol-12345", 5);
  const std::vector<LocalUser> users =
      ParseLocalUsers(SerializeLocalUsers({user}));
  Check(users.size() == 1 && users[0] == user, "Local users not read back");
  Check(VerifyLocalUser(users, "club.admin", "parol-12345") == 5 &&
            VerifyLocalUser(users, "club.admin", "parol-12346") == 0 &&
            VerifyLocalUser(users, "guest", "parol-12345") == 0,
        "Local sign-in broken");
  // Each must be refused: a 5-character password, 2 in place of 5, and a non-ASCII name.
  Check(!ErrorOf([] { MakeLocalUser("club.admin", "short", 5); }).empty() &&
            !ErrorOf([] {
               MakeLocalUser("club.admin", "parol-12345", 2);
             }).empty() &&
            !IsValidLocalUserName("Админ"),
        "Invalid local user accepted");
}

void CheckServiceClient() {
  // A space becomes %20 rather than '+', '&' and '=' are escaped, and д becomes its two UTF-8
  // bytes D0 B4.
  Check(FormEncode("a b&c=д") == "a%20b%26c%3D%D0%B4",
        "Form value not encoded");
  FormFields fields = ParseFormBody("status=ok&club=%D0%9A%D0%BB%D1%83%D0%B1");
  Check(fields.size() == 2 && fields["club"] == "Клуб", "Form answer not read");
  WipeFields(fields);
}

void CheckChat() {
  // Exactly kMaxChatBytes passes and one byte more fails. Empty text and a lone UTF-8 lead byte
  // are refused.
  Check(IsValidChatMessage("Привет") &&
            IsValidChatMessage(std::string(kMaxChatBytes, 'a')) &&
            !IsValidChatMessage(std::string(kMaxChatBytes + 1, 'a')) &&
            !IsValidChatMessage("") && !IsValidChatMessage("\xD0"),
        "Chat message rule broken");
  Chat chat({});
  // Chat is switched on first. The peer's line must then end the transcript with kPeerChatPrefix
  // in front and be counted once.
  chat.set_chat_allowed(true);
  chat.ReceiveChat(Bytes("Здравствуйте"));
  Check(chat.Transcript().back() ==
                std::string(kPeerChatPrefix) + "Здравствуйте" &&
            chat.received_count() == 1,
        "Chat line not in the transcript");
}

void CheckCaptureCopyAndScaling() {
  // A window moved on the screen goes out as a copy.
  Frame before = FlatScreen();
  FillRect(before, {40, 40, 160, 120}, 0xFF336699u);
  FillRect(before, {60, 60, 30, 30}, 0xFFFFFF00u);
  Frame after = FlatScreen();
  FillRect(after, {360, 200, 160, 120}, 0xFF336699u);
  FillRect(after, {380, 220, 30, 30}, 0xFFFFFF00u);
  UpdateEncoder encoder;
  UpdateDecoder decoder;
  // The decoder takes the whole first frame, so encoder and decoder share the base that the move
  // is copied from.
  decoder.Decode(UpdateKind::kBatch,
                 encoder.Encode(std::make_shared<const Frame>(before)).payload);
  // The 160 × 120 window at 40,40 now spans 360,200 to 520,320, which is a shift of 320 right and
  // 160 down.
  const MoveCandidate move{{360, 200, 520, 320}, 40, 40};
  const auto moved = std::make_shared<const Frame>(after);
  // The same frame's size when coded without the hint. The copy must beat it while still decoding
  // to the same pixels.
  const size_t without_copies = encoder.BytesWithoutCopies(*moved);
  const EncodedUpdate update = encoder.Encode(moved, {&move, 1});
  Check(decoder.Decode(update.kind, update.payload)->pixels == after.pixels,
        "Moved window not decoded");
  Check(update.payload.size() < without_copies, "Moved window not copied");

  // 1920 × 1080 in a 1000 × 666 view: 1000 × 562, centred.
  const TileRect fitted = FitVideoRect({0, 0, 1000, 666}, 1920, 1080);
  Check(fitted.x == 0 && fitted.width == 1000 && fitted.height == 562 &&
            fitted.y == 52,
        "Picture not fitted");
  Frame screen = NewFrame(1920, 1080);
  FillRect(screen, {0, 0, 1920, 1080}, 0xFF202020u);
  // At half size, view pixel (600, 330) maps to screen (1200, 660), inside the red rectangle, so
  // its byte at offset 2 must be 255. Pixel (100, 100) maps to (200, 200) on the 0x20 background.
  FillRect(screen, {960, 540, 480, 270}, 0xFFFF0000u);  // Red.
  std::vector<uint8_t> pixels(size_t(960) * 540 * 4);
  ScaledBackBuffer buffer;
  const BgraView view{pixels.data(), 960, 540, 960 * 4};
  Check(buffer.RepaintScaled(screen, 1, view) == RepaintResult::kFull &&
            pixels[(size_t(330) * 960 + 600) * 4 + 2] == 255 &&
            pixels[(size_t(100) * 960 + 100) * 4 + 2] == 0x20,
        "Picture not scaled");
}

// Keeps the loopback sockets next to both channels so ProveCode can shut either side down.
struct Channels {
  lan::LoopbackPair sockets;
  std::unique_ptr<SecureChannel> host;
  std::unique_ptr<SecureChannel> viewer;
};

// A Host and a Viewer channel over loopback; the Viewer checks `pin`.
Channels OpenChannels(const std::shared_ptr<const lan::Identity>& identity,
                      std::string_view pin, bool code_in_use) {
  Channels channels;
  channels.sockets = lan::ConnectLoopback();
  const lan::LoopbackPair& sockets = channels.sockets;
  // The lambda captures `sockets` by reference; it stays valid because host.get() is always
  // reached before returning or rethrowing.
  auto host = std::async(std::launch::async, [&] {
    return OpenSecureChannel(sockets.host, identity, "", code_in_use);
  });
  try {
    channels.viewer =
        OpenSecureChannel(sockets.viewer, nullptr, pin, code_in_use);
  } catch (...) {
    // The Host side fails too once the Viewer has given up.
    sockets.host->Shutdown();
    // Waits for the Host thread and drops its error, so the Viewer's exception is the one
    // rethrown.
    ErrorOf([&] { host.get(); });
    throw;
  }
  channels.host = host.get();
  return channels;
}

// The access code proof over `channels`; the Host's and the Viewer's
// errors. A side that fails shuts its socket, as a session does, so the
// other stops waiting.
std::pair<std::string, std::string> ProveCode(Channels& channels,
                                              std::string_view host_code,
                                              std::string_view viewer_code,
                                              std::string_view fingerprint) {
  // Errors come back as strings, not exceptions, so both sides' outcomes can be compared after
  // both threads finish.
  auto host = std::async(std::launch::async, [&] {
    const std::string error =
        ErrorOf([&] { SrpServer(*channels.host, host_code, fingerprint); });
    if (!error.empty()) channels.sockets.host->Shutdown();
    return error;
  });
  const std::string viewer =
      ErrorOf([&] { SrpClient(*channels.viewer, viewer_code); });
  if (!viewer.empty()) channels.sockets.viewer->Shutdown();
  return {host.get(), viewer};
}

int CheckTransportAndTls() {
  int checks = 0;
  const auto identity = lan::CreateIdentity();
  const std::string fingerprint = CertificateFingerprint(*identity);
  // 64 lowercase hex digits, which is 32 bytes.
  Check(fingerprint.size() == 64 &&
            std::all_of(fingerprint.begin(), fingerprint.end(),
                        [](char c) {
                          return (c >= '0' && c <= '9') ||
                                 (c >= 'a' && c <= 'f');
                        }),
        "Certificate fingerprint malformed");
  ++checks;

  // The Viewer pins the Host's own fingerprint, so the handshake must succeed and report that
  // certificate.
  Channels pinned = OpenChannels(identity, fingerprint, false);
  Check(pinned.viewer->peer_fingerprint() == fingerprint,
        "Pinned handshake saw another certificate");
  ++checks;

  const std::string hello = "ping";
  // Each side sends before either receives, one packet per direction. The empty keepalive covers a
  // zero-length payload.
  SendPacket(*pinned.viewer, PacketType::kKeepalive, {});
  SendPacket(*pinned.host, PacketType::kChatMessage, Bytes(hello));
  const Packet keepalive = ReceivePacket(*pinned.host);
  const Packet chat = ReceivePacket(*pinned.viewer);
  Check(keepalive.type == PacketType::kKeepalive && keepalive.payload.empty() &&
            chat.type == PacketType::kChatMessage &&
            std::string(chat.payload.begin(), chat.payload.end()) == hello,
        "Packets not carried both ways");
  ++checks;

  // Five full records plus 123 bytes spans six records. The pattern i × 31 + 7 (mod 256) makes any
  // lost or shifted byte show.
  std::vector<uint8_t> bulk(5 * kMaxRecordPlaintext + 123);
  for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = uint8_t(i * 31 + 7);
  SendPacket(*pinned.host, PacketType::kBulkTest, bulk);
  Check(ReceivePacket(*pinned.viewer).payload == bulk,
        "Packet across many records damaged");
  ++checks;

  // Sixty-four 'a's have the right shape but the wrong value, so the Viewer must refuse with
  // exactly this message.
  Check(ErrorOf([&] { OpenChannels(identity, std::string(64, 'a'), false); }) ==
            "Server certificate does not match invitation",
        "Wrong invitation pin accepted");
  ++checks;

  // Opened without a pin and with code_in_use set, so the code proof runs on top of the channel.
  Channels coded = OpenChannels(identity, "", true);
  const auto right = ProveCode(coded, "7QMX4HTW", "7QMX4HTW", fingerprint);
  Check(right.first.empty() && right.second.empty(),
        "Right access code refused");
  ++checks;

  Channels wrong = OpenChannels(identity, "", true);
  // The codes differ only in the last character. The Host must report this exact message, and the
  // Viewer need only fail.
  const auto refused = ProveCode(wrong, "7QMX4HTW", "7QMX4HTX", fingerprint);
  Check(refused.first == "Wrong access code or peer authentication failed" &&
            !refused.second.empty(),
        "Wrong access code accepted");
  ++checks;
  // Seven increments, one after each check above. RunBuiltInTests compares this count.
  return checks;
}

// Counts what reaches the desktop.
class CountingInjector final : public InputInjector {
 public:
  void MoveMouse(uint16_t, uint16_t) override { ++events; }
  void MouseButtonAt(MouseButton, bool, uint16_t, uint16_t) override {
    ++events;
  }
  void ReleaseMouseButton(MouseButton) override { ++events; }
  void Key(uint16_t, bool) override { ++events; }
  // Any call of the four overrides adds one, whatever its arguments.
  int events = 0;
};

void CheckFrameCodecAndRevokedInput() {
  // The header must read back the 1,000,000-byte size it was built with.
  const auto header = PacketHeader(PacketType::kVideoBatch, 1'000'000);
  Check(header[0] == 32 && InboundPayloadSize(header) == 1'000'000,
        "Packet header not read back");
  // InboundPayloadSize must refuse 2049 bytes for a chat packet, and PacketHeader must refuse one
  // byte over kMaxPacketPayload.
  Check(ErrorOf([] {
          InboundPayloadSize(PacketHeader(PacketType::kChatMessage, 2049));
        }) == "Inbound packet limit exceeded" &&
            ErrorOf([] {
              PacketHeader(PacketType::kBulkTest, kMaxPacketPayload + 1);
            }) == "Packet too large",
        "Packet limits not kept");

  const InputEvent click{InputAction::kLeftDown, 100, 200, 0};
  Check(ReadInputEvent(WriteInputEvent(click)) == click,
        "Input event not read back");
  CountingInjector injector;
  HostInput input(injector);
  const int control = 3;
  input.InjectInput(WriteInputEvent(click), control, false);
  // The gate is still closed, so the click must not reach the injector.
  Check(injector.events == 0, "Input passed a closed gate");
  input.OpenInputGate(control, false);
  input.InjectInput(WriteInputEvent(click), control, false);
  Check(injector.events == 1, "Input not injected");
  input.CloseInputGate();  // Revoked: the held button is let go.
  const int after_revoke = injector.events;
  input.InjectInput(WriteInputEvent({InputAction::kKeyDown, 0, 0, 65}), control,
                    false);
  // Closing the gate with the left button held releases it, which is the second event. The key
  // press after that must add nothing.
  Check(after_revoke == 2 && injector.events == after_revoke,
        "Input passed after control was revoked");
}

}  // namespace

std::string RunBuiltInTests() {
  CheckExchange();
  CheckScreenUpdates();
  CheckLocalUsers();
  CheckServiceClient();
  CheckChat();
  CheckCaptureCopyAndScaling();
  // The transport group must report all seven of its checks.
  Check(CheckTransportAndTls() == 7, "TLS checks incomplete");
  CheckFrameCodecAndRevokedInput();
  // All fields are fixed except relay and service, which are escaped through JsonString.
  return "{\"ok\":true,\"synthetic_only\":true,\"local_access\":true,"
         "\"delta_tests\":true,\"capture_copy_and_scaling\":true,"
         "\"tls_tests\":7,\"frame_codec_and_revoked_input\":true,"
         "\"relay\":" +
         JsonString(lan::DescribeConfiguredRelay()) +
         ",\"service\":" + JsonString(DescribeConfiguredService()) + "}";
}

}  // namespace solvanexus
