#include "video/png_codec.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "video/palette_codec.h"

namespace solvanexus {
namespace {

constexpr size_t kMinStream = 33;
constexpr size_t kMaxStream = 8'000'000;
constexpr uint8_t kSignature[] = {0x89, 0x50, 0x4E, 0x47,
                                  0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kTruecolor = 2;
constexpr int kTruecolorAlpha = 6;
// Bound for any one chunk and for the ancillary chunk data held while
// decoding: far above what a 512 x 128 region needs.
constexpr size_t kChunkLimit = 1 << 20;
// Encoder choices for speed: zlib level 2 and the SUB filter on every row
// (no per-row filter search). On 512 x 128 text this is about twice as fast
// as level 3 with SUB/UP search for 7 % more bytes.
constexpr int kCompressionLevel = 2;
constexpr int kFilterChoice = SPNG_FILTER_CHOICE_SUB;

[[noreturn]] void Fail(const char* message) {
  throw std::runtime_error(message);
}

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

struct MallocFree {
  void operator()(void* buffer) const { std::free(buffer); }
};

uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         p[3];
}

bool AllOpaque(const Frame& frame) {
  for (size_t i = 3; i < frame.pixels.size(); i += 4) {
    if (frame.pixels[i] != 255) return false;
  }
  return true;
}

bool IsValidRegionHeader(std::span<const uint8_t> data, int width, int height) {
  if (data.size() < kMinStream || data.size() > kMaxStream ||
      std::memcmp(data.data(), kSignature, sizeof kSignature) != 0 ||
      ReadBe32(&data[8]) != 13 || std::memcmp(&data[12], "IHDR", 4) != 0) {
    return false;
  }
  const uint32_t header_width = ReadBe32(&data[16]);
  const uint32_t header_height = ReadBe32(&data[20]);
  const uint8_t bit_depth = data[24];
  const uint8_t color_type = data[25];
  return header_width == uint32_t(width) && header_height == uint32_t(height) &&
         header_width >= 1 && header_width <= kMaxCompactWidth &&
         header_height >= 1 && header_height <= kMaxCompactHeight &&
         bit_depth == 8 &&
         (color_type == kTruecolor || color_type == kTruecolorAlpha) &&
         data[26] == 0 && data[27] == 0 && data[28] == 0;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Frame& frame) {
  const Context context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) Fail("PNG stream failed");
  spng_ctx* ctx = context.get();
  if (frame.width < 1 || frame.height < 1 ||
      frame.pixels.size() != size_t(frame.width) * frame.height * 4) {
    Fail("PNG encoding failed");
  }
  const bool alpha = !AllOpaque(frame);
  const int channels = alpha ? 4 : 3;
  spng_ihdr header{};
  header.width = uint32_t(frame.width);
  header.height = uint32_t(frame.height);
  header.bit_depth = 8;
  header.color_type = uint8_t(alpha ? kTruecolorAlpha : kTruecolor);
  if (spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) ||
      spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel) ||
      spng_set_option(ctx, SPNG_FILTER_CHOICE, kFilterChoice) ||
      spng_set_ihdr(ctx, &header) ||
      spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                        SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
    Fail("PNG encoding failed");
  }
  // PNG orders the channels red, green, blue (alpha).
  thread_local std::vector<uint8_t> row;
  row.resize(size_t(frame.width) * channels);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.row(y);
    uint8_t* out = row.data();
    for (int x = 0; x < frame.width; ++x, in += 4, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (alpha) out[3] = in[3];
    }
    const int status = spng_encode_row(ctx, row.data(), row.size());
    if (status != 0 && !(status == SPNG_EOI && y == frame.height - 1)) {
      Fail("PNG encoding failed");
    }
  }
  size_t size = 0;
  int error = 0;
  const std::unique_ptr<void, MallocFree> png(
      spng_get_png_buffer(ctx, &size, &error));
  if (!png || error) Fail("PNG encoding failed");
  if (size < 1 || size > kMaxStream) Fail("PNG size invalid");
  const uint8_t* bytes = static_cast<const uint8_t*>(png.get());
  return std::vector<uint8_t>(bytes, bytes + size);
}

Frame DecodePng(std::span<const uint8_t> data, int width, int height) {
  if (!IsValidRegionHeader(data, width, height)) {
    Fail("Invalid PNG region header");
  }
  const Context context(spng_ctx_new(0));
  if (!context) Fail("PNG decode stream failed");
  spng_ctx* ctx = context.get();
  if (spng_set_png_buffer(ctx, data.data(), data.size()) ||
      spng_set_image_limits(ctx, kMaxCompactWidth, kMaxCompactHeight) ||
      spng_set_chunk_limits(ctx, kChunkLimit, kChunkLimit)) {
    Fail("PNG decode write failed");
  }
  spng_ihdr header{};
  if (spng_get_ihdr(ctx, &header) || header.width != uint32_t(width) ||
      header.height != uint32_t(height)) {
    Fail("PNG decode dimensions invalid");
  }
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  frame.encoded_bytes = data.size();
  size_t size = 0;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) ||
      size != frame.pixels.size() ||
      spng_decode_image(ctx, frame.pixels.data(), size, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS)) {
    Fail("PNG pixels failed");
  }
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    std::swap(frame.pixels[i], frame.pixels[i + 2]);
  }
  return frame;
}

}  // namespace solvanexus
