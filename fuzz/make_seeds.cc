// Writes the seed corpora of the codec, update, session, form, pointer and
// exchange fuzzers, made by the real encoders and writers: make_seeds
// CORPUS_DIR (normally fuzz/corpus).
#include <openssl/sha.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "exchange/exchange_message.h"
#include "input/input_event.h"
#include "service/form_encoding.h"
#include "video/damage.h"
#include "video/jpeg_codec.h"
#include "video/mszip.h"
#include "video/palette_codec.h"
#include "video/png_codec.h"
#include "video/pointer_update.h"
#include "video/region_planner.h"
#include "video/update_batch.h"
#include "video/update_patch.h"
#include "video_base_frame.h"

namespace solvanexus {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes `bytes` to `dir/name`, creating the directory first so any corpus subfolder can be named;
// opening the file for output truncates it, so rerunning overwrites older seeds of the same name.
void Save(const std::filesystem::path& dir, const std::string& name,
          const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             std::streamsize(bytes.size()));
}

// `colors` colours in diagonal stripes; alpha 255 except where `alpha` says.
Frame Stripes(int width, int height, int colors, uint8_t alpha = 255) {
  Frame frame = NewFrame(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = frame.row(y) + x * 4;
      // Neighbouring columns step through the colour indices and every two rows shift the pattern
      // by one: x=3, y=5, colors=2 gives (3+2)%2 = 1, so blue 37, green 91+5 = 96, red 242.
      const int index = (x + y / 2) % colors;
      pixel[0] = uint8_t(index * 37);
      // Green also adds y, so each row's colours differ from the row above, even when `colors` is
      // 1.
      pixel[1] = uint8_t(index * 91 + y);
      pixel[2] = uint8_t(255 - index * 13);
      // Every fifth pixel along each anti-diagonal takes `alpha`; with the default 255 the frame
      // is fully opaque.
      pixel[3] = (x + y) % 5 == 0 ? alpha : 255;
    }
  }
  return frame;
}

// The palette fuzzer's input: width (2 bytes, little-endian), height, codec,
// then the payload.
void SavePalette(const std::filesystem::path& root, const std::string& name,
                 const Frame& region) {
  const PaletteEncoding encoding = EncodePalette(region);
  // Width 128 becomes the bytes 128, 0. Height gets one byte, so seed heights must stay below 256;
  // the palette fuzzer reduces height modulo 132 and width modulo 520.
  Bytes input = {uint8_t(region.width), uint8_t(region.width >> 8),
                 uint8_t(region.height), uint8_t(encoding.codec)};
  input.insert(input.end(), encoding.payload.begin(), encoding.payload.end());
  Save(root / "palette", name, input);
}

Bytes TurboJpeg(const Frame& frame, int subsampling, int flags) {
  tjhandle handle = tjInitCompress();
  unsigned char* output = nullptr;
  unsigned long size = 0;
  // A pitch of 0 makes TurboJPEG use width × 4 bytes per row, matching the BGRX frame; quality is
  // fixed at 75 and `subsampling` and `flags` choose the variant.
  tjCompress2(handle, frame.pixels.data(), frame.width, 0, frame.height,
              TJPF_BGRX, &output, &size, subsampling, 75, flags);
  Bytes jpeg(output, output + size);
  tjFree(output);
  tjDestroy(handle);
  return jpeg;
}

Bytes Mszip(const Bytes& data) {
  Bytes buffer;
  WriteMszipBuffer(data, buffer);
  return buffer;
}

std::vector<uint8_t> Batch(const Frame& current, const Frame* previous,
                           std::span<const MoveCandidate> moves,
                           bool all_lossy = false) {
  // A null `previous` makes this a keyframe, and the same pointer goes to damage and planning so
  // deltas are measured against it.
  const bool keyframe = previous == nullptr;
  const auto damage = ComputeDamage(current, previous, keyframe, {});
  auto plan = PlanRegions(current, damage, keyframe, previous, moves, true);
  if (all_lossy) {
    // Clearing `lossless` after planning forces every planned region down the lossy path; the
    // keyframe_jpeg seed relies on it.
    for (PlannedRegion& region : plan) region.lossless = false;
  }
  return WriteBatch(current, plan, 1, keyframe, 60);
}

// Smooth colour ramps: rows that PNG row filters predict.
Frame Ramp(int width, int height) {
  Frame frame = NewFrame(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = frame.row(y) + x * 4;
      // Channels wrap modulo 256, e.g. x=60, y=0 gives red 300 → 44, so rows stay smooth ramps
      // apart from the wrap.
      pixel[0] = uint8_t(x * 5 + y * 3);
      pixel[1] = uint8_t(x * 2 + 40);
      pixel[2] = uint8_t(y * 7);
      pixel[3] = 255;
    }
  }
  return frame;
}

void WriteCodecSeeds(const std::filesystem::path& root) {
  SavePalette(root, "fill", Stripes(7, 3, 1));
  SavePalette(root, "bits1", Stripes(13, 5, 2));
  SavePalette(root, "bits2", Stripes(9, 4, 3));
  SavePalette(root, "bits4", Stripes(11, 6, 12));
  SavePalette(root, "bits8", Stripes(20, 10, 40));
  SavePalette(root, "compressed", Stripes(128, 16, 2));

  Frame photo = Stripes(24, 16, 200);
  photo.jpeg_quality = 75;
  Save(root / "jpeg", "baseline420", EncodeJpeg(photo));
  Save(root / "jpeg", "progressive444",
       TurboJpeg(photo, TJSAMP_444, TJFLAG_PROGRESSIVE));
  Save(root / "jpeg", "gray", TurboJpeg(Stripes(17, 9, 5), TJSAMP_GRAY, 0));

  Save(root / "png", "opaque", EncodePng(Stripes(12, 8, 200)));
  Save(root / "png", "alpha", EncodePng(Stripes(9, 7, 6, 100)));
  Save(root / "png", "filtered",
       EncodePng(Ramp(16, 6), DeflateEffort::kThorough,
                 PngRows::kFilteredWhenSmaller));

  Bytes text;
  // Repeats the 12-character pattern until the buffer reaches 40,000 bytes; one_block uses only
  // its first 300.
  for (int i = 0; text.size() < 40000; ++i) {
    text.push_back(uint8_t("abcabd efgh "[i % 12]));
  }
  Save(root / "mszip", "one_block",
       Mszip(Bytes(text.begin(), text.begin() + 300)));
  Save(root / "mszip", "two_blocks", Mszip(text));
  Bytes noise(200);
  uint32_t state = 1;
  for (uint8_t& byte : noise)
    byte = uint8_t((state = state * 1103515245 + 12345) >> 16);
  Save(root / "mszip", "stored", Mszip(noise));
}

void WriteUpdateSeeds(const std::filesystem::path& root) {
  const Frame base = fuzz::BaseFrame();

  // Keyframes: mixed codecs, all JPEG, and a tiny one-colour canvas.
  Save(root / "read_batch", "keyframe_mixed", Batch(base, nullptr, {}));
  Save(root / "read_batch", "keyframe_jpeg", Batch(base, nullptr, {}, true));
  Frame tiny;
  tiny.width = 3;
  tiny.height = 2;
  tiny.pixels.assign(3 * 2 * 4, 0xFF);
  Save(root / "read_batch", "keyframe_fill", Batch(tiny, nullptr, {}));
  // A PNG rectangle, which the lossless chooser rarely picks for small
  // pictures: one 40 x 30 keyframe coded by hand.
  Frame picture = tiny;
  picture.width = 40;
  picture.height = 30;
  picture.pixels.resize(40 * 30 * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    // Alpha bytes are 255 and the colour bytes follow i × 37 / 7 truncated, e.g. i=10 gives 52.
    picture.pixels[i] = i % 4 == 3 ? 255 : uint8_t(i * 37 / 7);
  }
  std::vector<uint8_t> png_batch;
  const std::vector<uint8_t> png = EncodePng(picture);
  // Eleven big-endian 32-bit words, containing the 40 × 30 size twice and the PNG length last, go
  // in front of the PNG bytes.
  for (uint32_t v :
       {1u, 40u, 30u, 1u, 1u, 0u, 0u, 40u, 30u, 2u, uint32_t(png.size())}) {
    AppendBigEndian32(png_batch, v);
  }
  png_batch.insert(png_batch.end(), png.begin(), png.end());
  Save(root / "read_batch", "keyframe_png", png_batch);

  // Deltas on the base: a moved block (copy), new stripes (palette) and a
  // changed gradient (JPEG).
  Frame moved = base;
  for (int y = 60; y < 100; ++y) {
    // Copies a 60 × 40 block from (10, 10) to (130, 60); the base must be at least 190 pixels wide
    // and 100 tall.
    std::copy_n(base.row(y - 50) + 10 * 4, 60 * 4, moved.row(y) + 130 * 4);
  }
  // The candidate describes exactly that copy: destination 130..190 × 60..100 with source corner
  // (10, 10).
  const MoveCandidate move{{130, 60, 190, 100}, 10, 10};
  Save(root / "read_batch_delta", "delta_copy",
       Batch(moved, &base, {&move, 1}));
  Frame edited = base;
  for (int y = 0; y < 20; ++y) {
    // Green alternates between 0 and 90 every three columns: x=150 gives 50 % 2 = 0, x=153 gives
    // 90.
    for (int x = 150; x < 190; ++x) edited.row(y)[x * 4 + 1] = (x / 3) % 2 * 90;
  }
  for (int y = 130; y < 150; ++y) {
    // Blue gains x·y modulo 256, so the change varies across the whole block.
    for (int x = 20; x < 90; ++x) edited.row(y)[x * 4] += uint8_t(x * y);
  }
  Save(root / "read_batch_delta", "delta_mixed", Batch(edited, &base, {}));
  // The delta corpus also gets a keyframe, so its fuzzer starts from an input that needs no
  // previous frame.
  Save(root / "read_batch_delta", "keyframe_mixed", Batch(base, nullptr, {}));

  // Patches: the whole canvas and a part of it.
  Save(root / "read_patch", "patch_full",
       WritePatch(base, {0, 0, base.width, base.height}, 1, 50));
  Save(root / "read_patch", "patch_part",
       WritePatch(edited, {16, 96, 80, 54}, 1, 50));
}

// Input events (several per seed, as the fuzzer reads them) and chat texts.
void WriteSessionSeeds(const std::filesystem::path& root) {
  // Key 0xA2 is pressed and then released, and the run ends with a release-all event.
  const InputEvent events[] = {{InputAction::kMouseMove, 100, 65535, 0},
                               {InputAction::kLeftDown, 5, 6, 0},
                               {InputAction::kKeyDown, 0, 0, 0xA2},
                               {InputAction::kKeyDown, 0, 0, 86},
                               {InputAction::kRightDown, 7, 8, 0},
                               {InputAction::kKeyUp, 0, 0, 0xA2},
                               {InputAction::kReleaseAll, 0, 0, 0}};
  Bytes run;
  for (const InputEvent& event : events) {
    const auto payload = WriteInputEvent(event);
    run.insert(run.end(), payload.begin(), payload.end());
  }
  Save(root / "input_event", "session", run);
  // Keeps only the first 7 bytes of the run, the start where the mouse move was written.
  Save(root / "input_event", "one_move", Bytes(run.begin(), run.begin() + 7));
  const std::pair<const char*, std::string_view> texts[] = {
      {"cyrillic", "Привет! Как дела?"},
      {"ascii", "ok"},
      {"emoji", "\xF0\x9F\x98\x80 done"}};
  for (const auto& [name, text] : texts) {
    Save(root / "chat_message", name, Bytes(text.begin(), text.end()));
  }
}

// Service answers as the service writes them: key=FormEncode(value).
void WriteFormSeeds(const std::filesystem::path& root) {
  const auto form =
      [](std::initializer_list<std::pair<const char*, std::string>> fields) {
        std::string body;
        for (const auto& [key, value] : fields) {
          // Fields are joined with '&' and only values pass through FormEncode, so the '+', '&'
          // and '=' in the club value must come out escaped to keep the fields apart.
          if (!body.empty()) body += '&';
          body += std::string(key) + "=" + FormEncode(value);
        }
        return Bytes(body.begin(), body.end());
      };
  Save(root / "form_body", "login",
       form({{"club", "Клуб «Арена» 电竞 +&="},
             {"token", std::string(64, 'a')},
             {"username", "anna.k_1"}}));
  Save(root / "form_body", "device",
       form({{"id", "K0123456789A"},
             {"name", "PC 07 ~"},
             {"state", "approved"}}));
  Save(root / "form_body", "error", form({{"error", "invalid_credentials"}}));
}

void WritePointerSeeds(const std::filesystem::path& root) {
  PointerUpdate update;
  // One `update` is reused for all three seeds, so later seeds keep the position and screen size
  // set here.
  update.visible = true;
  update.x = 30000;
  update.y = 65535;
  update.screen_width = 1920;
  update.screen_height = 1080;
  Save(root / "pointer_update", "position", WritePointerPayload(update));

  update.has_shape = true;
  // The hotspot (32, 4) is the shape's last column and row.
  update.shape_width = 33;  // Mask rows padded to 64 bits.
  update.shape_height = 5;
  update.hotspot_x = 32;
  update.hotspot_y = 4;
  update.mask.assign(PointerMaskBytes(33, 5, false), 0xA5);
  Save(root / "pointer_update", "monochrome", WritePointerPayload(update));

  update.visible = false;
  update.shape_width = update.shape_height = 4;
  update.hotspot_x = update.hotspot_y = 1;
  update.mask.assign(PointerMaskBytes(4, 4, true), 0x0F);
  // Four bytes for each of the 4 × 4 pixels; this seed also hides the pointer while keeping the
  // shape.
  update.colour.assign(4 * 4 * 4, 0x80);
  Save(root / "pointer_update", "colour", WritePointerPayload(update));
}

// The exchange fuzzer's input: messages, each after its 2-byte length.
Bytes ExchangeSequence(const std::vector<Bytes>& messages) {
  Bytes out;
  for (const Bytes& message : messages) {
    // The length is two big-endian bytes, e.g. 300 becomes 0x01 0x2C, so every message must stay
    // below 65,536 bytes.
    out.push_back(uint8_t(message.size() >> 8));
    out.push_back(uint8_t(message.size()));
    out.insert(out.end(), message.begin(), message.end());
  }
  return out;
}

void WriteExchangeSeeds(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "exchange";
  const Bytes content = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  Sha256Digest hash;
  // The digest is computed over the same 10 bytes the chunk sends, so the completion message
  // matches the upload.
  SHA256(content.data(), content.size(), hash.data());
  Save(dir, "upload",
       ExchangeSequence({WriteFileStart(7, "/d", "new.bin", 10, false),
                         WriteFileChunk(7, 0, content),
                         WriteFileComplete(7, hash)}));
  Save(dir, "download",
       ExchangeSequence({WriteGetRequest(8, "/d/f", "/x", false),
                         WriteIdMessage(ExchangeOp::kFileAck, 8),
                         WriteIdMessage(ExchangeOp::kFileAck, 8),
                         WriteIdMessage(ExchangeOp::kFileDelivered, 8)}));
  const FolderEntry entries[] = {{"sub", true, 0}, {"a.txt", false, 1234}};
  Save(dir, "listing",
       ExchangeSequence({WriteListRequest("/d"), WriteListRequest(""),
                         WriteListReply("/r", entries)}));
  const Bytes text = {'a', 'b', 0xD0, 0x96, 'c'};
  Save(dir, "clipboard",
       ExchangeSequence(
           {WriteClipboardChunk(5, 0, std::span(text).first(2)),
            WriteClipboardChunk(5, 2, std::span(text).subspan(2))}));
  Save(dir, "cancel",
       ExchangeSequence({WriteFileStart(9, "/d", "c.bin", 100, true),
                         WriteFileChunk(9, 0, content),
                         WriteIdMessage(ExchangeOp::kTransferCancel, 9),
                         WriteFileStart(9, "/d", "c.bin", 100, true),
                         WriteExchangeError(0, "Folder listing too large")}));
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds CORPUS_DIR\n", stderr);
    // A wrong argument count exits with 2 and writes nothing.
    return 2;
  }
  // argv[1] becomes the corpus root path, and each writer adds its own subfolders beneath it.
  solvanexus::WriteCodecSeeds(argv[1]);
  solvanexus::WriteUpdateSeeds(argv[1]);
  solvanexus::WriteSessionSeeds(argv[1]);
  solvanexus::WriteFormSeeds(argv[1]);
  solvanexus::WritePointerSeeds(argv[1]);
  solvanexus::WriteExchangeSeeds(argv[1]);
  return 0;
}
