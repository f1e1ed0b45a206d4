#include "video/png_codec.h"

#include <libdeflate.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/byte_order.h"
#include "base/fail.h"
#include "base/object_pool.h"
#include "video/deflate_compressor.h"
#include "video/palette_codec.h"

namespace solvanexus {
namespace {

constexpr size_t kMinPngStream = 33;
constexpr size_t kMaxPngStream = 8'000'000;
constexpr uint8_t kPngSignature[] = {0x89, 0x50, 0x4E, 0x47,
                                     0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kTruecolor = 2;
constexpr int kTruecolorAlpha = 6;
// None, sub, up, average and Paeth.
constexpr int kPngFilterTypes = 5;
// Bound for any one chunk and for the ancillary chunk data held while
// decoding: far above what a 512 x 128 region needs.
constexpr size_t kChunkLimit = 1 << 20;
// The encoder writes the PNG container itself around one zlib stream from
// the shared deflate compressor. Unfiltered rows are fastest and, on screen
// content (flat areas, anti-aliased text), mostly smallest: filtering breaks
// the exact row repeats deflate finds, and a per-row filter choice wrote 8 %
// more bytes on real desktop screenshots. On gradients and icons it writes
// far fewer, hence the choice of the smaller stream.

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// Appends one chunk: length, type, data, then the CRC-32 of type and data.
void AppendChunk(std::vector<uint8_t>& png, const char* type,
                 std::span<const uint8_t> data) {
  AppendBigEndian32(png, uint32_t(data.size()));
  const size_t type_at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  AppendBigEndian32(png,
                    libdeflate_crc32(0, &png[type_at], png.size() - type_at));
}

// Writes the PNG scanlines of `frame` to `out`: per row the filter type 0
// (none), then red, green, blue (and alpha when kChannels is 4) per pixel.
// Returns the AND of all alpha values, 255 when every pixel is opaque.
template <size_t kChannels>
uint8_t WriteScanlines(const Frame& frame, uint8_t* out) {
  const int width = frame.width;
  uint8_t alpha = 255;
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.row(y);
    *out++ = 0;
    for (int x = 0; x < width; ++x, in += 4, out += kChannels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if constexpr (kChannels == 4) out[3] = in[3];
      alpha &= in[3];
    }
  }
  return alpha;
}

// The Paeth predictor of the PNG format, on byte values.
uint8_t Paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return uint8_t(left);
  return uint8_t(to_up <= to_up_left ? up : up_left);
}

// The encoder's buffers, reused from picture to picture.
struct PngScratch {
  std::vector<uint8_t> scanlines;
  std::vector<uint8_t> deflated;
  std::vector<uint8_t> filtered;
  std::vector<uint8_t> filtered_deflated;
  std::vector<uint8_t> filter_rows;
};

// Rewrites the unfiltered scanlines `raw` (rows of 1 + row_bytes bytes, each
// starting with filter type 0) into `out`, choosing for each row the filter
// type whose bytes, read as signed values, have the smallest sum of
// magnitudes. `channels` is the bytes per pixel.
// `rows` is scratch space.
void FilterScanlines(std::span<const uint8_t> raw, size_t row_bytes,
                     size_t channels, std::vector<uint8_t>& out,
                     std::vector<uint8_t>& rows) {
  out.resize(raw.size());
  // The row above the first one is all zeros; then one row per filter type.
  rows.assign((1 + kPngFilterTypes) * row_bytes, 0);
  for (size_t at = 0; at < raw.size(); at += 1 + row_bytes) {
    const uint8_t* row = &raw[at + 1];
    const uint8_t* up = at ? &raw[at + 1 - (1 + row_bytes)] : rows.data();
    uint8_t* candidates = rows.data() + row_bytes;
    for (size_t i = 0; i < row_bytes; ++i) {
      const int left = i >= channels ? row[i - channels] : 0;
      const int up_left = i >= channels ? up[i - channels] : 0;
      candidates[i] = row[i];
      candidates[row_bytes + i] = uint8_t(row[i] - left);
      candidates[2 * row_bytes + i] = uint8_t(row[i] - up[i]);
      candidates[3 * row_bytes + i] = uint8_t(row[i] - ((left + up[i]) >> 1));
      candidates[4 * row_bytes + i] =
          uint8_t(row[i] - Paeth(left, up[i], up_left));
    }
    uint64_t best_sum = ~uint64_t(0);
    int best = 0;
    for (int type = 0; type < kPngFilterTypes; ++type) {
      uint64_t sum = 0;
      for (size_t i = 0; i < row_bytes; ++i) {
        const uint8_t byte = candidates[type * row_bytes + i];
        sum += byte < 128 ? byte : 256 - byte;
      }
      if (sum < best_sum) best_sum = sum, best = type;
    }
    out[at] = uint8_t(best);
    std::memcpy(&out[at + 1], candidates + best * row_bytes, row_bytes);
  }
}

// Deflates `scanlines` as one zlib stream into `out`; returns its size, 0 on
// failure.
size_t Deflate(libdeflate_compressor* compressor,
               std::span<const uint8_t> scanlines, std::vector<uint8_t>& out) {
  out.resize(libdeflate_zlib_compress_bound(compressor, scanlines.size()));
  return libdeflate_zlib_compress(compressor, scanlines.data(),
                                  scanlines.size(), out.data(), out.size());
}

bool IsValidRegionHeader(std::span<const uint8_t> data, int width, int height) {
  if (data.size() < kMinPngStream || data.size() > kMaxPngStream ||
      std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) != 0 ||
      LoadBigEndian32(&data[8]) != 13 ||
      std::memcmp(&data[12], "IHDR", 4) != 0) {
    return false;
  }
  const uint32_t header_width = LoadBigEndian32(&data[16]);
  const uint32_t header_height = LoadBigEndian32(&data[20]);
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

std::vector<uint8_t> EncodePng(const Frame& frame, DeflateEffort effort,
                               PngRows rows) {
  const DeflateCompressor lent(effort);
  libdeflate_compressor* compressor = lent.get();
  if (!compressor) Fail("PNG stream failed");
  if (frame.width < 1 || frame.height < 1 ||
      frame.pixels.size() != size_t(frame.width) * frame.height * 4) {
    Fail("PNG encoding failed");
  }
  // Kept between calls: fresh buffers of this size would come straight from
  // the system and be faulted in again for every picture.
  const auto scratch = ObjectPool<PngScratch>::Shared().Take();
  auto& [scanlines, deflated, filtered, filtered_deflated, filter_rows] =
      *scratch;
  // Truecolour unless a pixel turns out not to be opaque.
  const size_t pixels = size_t(frame.width) * frame.height;
  scanlines.resize(frame.height + pixels * 3);
  const bool alpha = WriteScanlines<3>(frame, scanlines.data()) != 255;
  if (alpha) {
    scanlines.resize(frame.height + pixels * 4);
    WriteScanlines<4>(frame, scanlines.data());
  }
  size_t deflated_size = Deflate(compressor, scanlines, deflated);
  if (deflated_size == 0) Fail("PNG encoding failed");
  if (rows == PngRows::kFilteredWhenSmaller) {
    const size_t channels = alpha ? 4 : 3;
    FilterScanlines(scanlines, size_t(frame.width) * channels, channels,
                    filtered, filter_rows);
    const size_t filtered_size =
        Deflate(compressor, filtered, filtered_deflated);
    if (filtered_size != 0 && filtered_size < deflated_size) {
      deflated.swap(filtered_deflated);
      deflated_size = filtered_size;
    }
  }
  const size_t size = sizeof kPngSignature + 25 + 12 + deflated_size + 12;
  if (size > kMaxPngStream) Fail("PNG size invalid");

  std::vector<uint8_t> png;
  png.reserve(size);
  png.assign(kPngSignature, kPngSignature + sizeof kPngSignature);
  std::vector<uint8_t> header;
  AppendBigEndian32(header, uint32_t(frame.width));
  AppendBigEndian32(header, uint32_t(frame.height));
  // Bit depth 8, the colour type, then compression, filter and interlace
  // methods 0.
  header.insert(header.end(),
                {8, uint8_t(alpha ? kTruecolorAlpha : kTruecolor), 0, 0, 0});
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", {deflated.data(), deflated_size});
  AppendChunk(png, "IEND", {});
  return png;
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
  Frame frame = NewFrame(width, height);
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
