/*
 * Palette-codes a region: each pixel becomes an index into a table of its distinct colours, and
 * indices are packed 1, 2, 4 or 8 bits each per row and MSZIP-compressed when that is smaller. The
 * payload is a 4-byte header (colours - 1, bits, compressed flag, 0), 3 bytes per colour, then the
 * index data. A one-colour region becomes a fill of just those 3 bytes. DecodePalette checks the
 * header, sizes, padding bits and every row's indices before expanding them through a 4-byte pixel
 * table. Both share PaletteBuffers leased from one pool.
 */
#include "video/palette_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "base/fail.h"
#include "base/object_pool.h"
#include "video/color_set.h"
#include "video/mszip.h"

namespace solvanexus {
namespace {

// Packed data below this size is never compressed.
constexpr size_t kMinCompressedInput = 64;
constexpr size_t kPaletteHeaderSize = 4;

// Working buffers of one call at a time (reused through a pool); every call
// starts by overwriting what it uses, and they only grow.
struct PaletteBuffers {
  ColorSet colors;
  // Colour i occupies bytes 3i to 3i + 2, in order of first appearance.
  std::array<uint8_t, 3 * ColorSet::kMaxColors> table;
  std::vector<uint8_t> indices;  // One per pixel; encoder and decoder.
  std::vector<uint8_t> packed;
  std::vector<uint8_t> compressed;
  std::vector<uint8_t> unpacked;  // Decompressed packed indices.
};

using BufferPool = ObjectPool<PaletteBuffers>;

// Example: 3 colours need 2 bits, 17 colours need 8.
int BitsPerIndex(int colors) {
  if (colors <= 2) return 1;
  if (colors <= 4) return 2;
  if (colors <= 16) return 4;
  return 8;
}

// Example: width 5 at 2 bits is 10 bits, rounded up to 2 bytes.
size_t RowBytes(int width, int bits) { return (size_t(width) * bits + 7) / 8; }

// Packs one byte-per-pixel index row of 1, 2 or 4 bits per index, most
// significant bits first, with zero padding bits at the end.
void PackRow(const uint8_t* indices, int width, int bits, uint8_t* out) {
  const int per_byte = 8 / bits;
  for (int x = 0; x < width; x += per_byte) {
    // The last byte of a row may hold fewer indices; its unused low bits stay zero, which the
    // decoder requires.
    const int count = std::min(per_byte, width - x);
    uint8_t byte = 0;
    for (int k = 0; k < count; ++k) {
      // Index k of a byte is shifted by 8 - bits(k + 1); at 2 bits, indices 1, 2, 3, 0 pack to
      // 0x6C.
      byte |= uint8_t(indices[x + k] << (8 - bits * (k + 1)));
    }
    *out++ = byte;
  }
}

// Unpacks one row of 1, 2 or 4 bits per index into one byte per pixel.
void UnpackRow(const uint8_t* row, int width, int bits, uint8_t* indices) {
  const int per_byte = 8 / bits;
  // At 2 bits the mask is 0x03.
  const uint8_t mask = uint8_t((1 << bits) - 1);
  for (int x = 0; x < width; x += per_byte, ++row) {
    const int count = std::min(per_byte, width - x);
    for (int k = 0; k < count; ++k) {
      indices[x + k] = (*row >> (8 - bits * (k + 1))) & mask;
    }
  }
}

}  // namespace

PaletteEncoding EncodePalette(const Frame& region, DeflateEffort effort) {
  const int width = region.width;
  const int height = region.height;
  if (width < 1 || width > kMaxCompactWidth || height < 1 ||
      height > kMaxCompactHeight ||
      region.pixels.size() != size_t(width) * height * 4) {
    Fail("Invalid palette source");
  }
  const BufferPool::Lease lease = BufferPool::Shared().Take();
  PaletteBuffers& buffers = *lease;
  buffers.colors.Clear();
  const size_t pixel_count = size_t(width) * height;
  buffers.indices.resize(pixel_count);
  // A pixel equal to the one before it (alpha included) has its index.
  const uint8_t* pixel = region.pixels.data();
  // Starting from the complement of the first pixel makes that pixel differ, so it is always
  // looked up.
  uint32_t last_word = ~PixelWord(pixel);
  uint8_t last_index = 0;
  for (size_t i = 0; i < pixel_count; ++i, pixel += 4) {
    const uint32_t word = PixelWord(pixel);
    if (word != last_word) {
      // Only checked on a change; a repeat has the previous pixel's alpha. One non-opaque pixel
      // yields codec 0.
      if (pixel[3] != 255) return {};
      const int known = buffers.colors.size();
      const int index = buffers.colors.Insert(PixelColor(pixel));
      // A negative index from Insert ends the encoding with codec 0.
      if (index < 0) return {};
      // A new colour gets the next index, so its bytes go into the next free table slot.
      if (index == known) {
        std::memcpy(&buffers.table[size_t(known) * 3], pixel, 3);
      }
      last_word = word;
      last_index = uint8_t(index);
    }
    buffers.indices[i] = last_index;
  }

  const int colors = buffers.colors.size();
  if (colors == 1) {
    return {kCodecFill, std::vector<uint8_t>(buffers.table.begin(),
                                             buffers.table.begin() + 3)};
  }
  const int bits = BitsPerIndex(colors);
  // At 8 bits the index buffer is already the packed form.
  std::span<const uint8_t> packed = buffers.indices;
  if (bits < 8) {
    const size_t row_bytes = RowBytes(width, bits);
    buffers.packed.resize(row_bytes * height);
    for (int y = 0; y < height; ++y) {
      PackRow(&buffers.indices[size_t(y) * width], width, bits,
              &buffers.packed[y * row_bytes]);
    }
    packed = buffers.packed;
  }
  // Compressed only at 64 packed bytes or more and only when strictly smaller, otherwise flag 0
  // and the packed rows as they are.
  const bool compressed =
      packed.size() >= kMinCompressedInput &&
      WriteMszipBuffer(packed, buffers.compressed, effort) &&
      buffers.compressed.size() < packed.size();
  const std::span<const uint8_t> index_data =
      compressed ? std::span<const uint8_t>(buffers.compressed) : packed;

  PaletteEncoding result{kCodecPalette, {}};
  std::vector<uint8_t>& payload = result.payload;
  payload.reserve(kPaletteHeaderSize + 3 * size_t(colors) + index_data.size());
  // colours - 1 keeps 256 colours within one byte.
  payload = {uint8_t(colors - 1), uint8_t(bits), uint8_t(compressed), 0};
  payload.insert(payload.end(), buffers.table.begin(),
                 buffers.table.begin() + 3 * colors);
  payload.insert(payload.end(), index_data.begin(), index_data.end());
  return result;
}

Frame DecodePalette(std::span<const uint8_t> payload, int width, int height,
                    uint32_t codec) {
  if (width < 1 || width > kMaxCompactWidth || height < 1 ||
      height > kMaxCompactHeight) {
    Fail("Invalid compact canvas");
  }
  if (codec != kCodecFill && codec != kCodecPalette) {
    Fail("Invalid compact codec");
  }
  if (codec == kCodecFill) {
    if (payload.size() != 3) Fail("Invalid fill length");
    Frame frame = NewFrame(width, height);
    const uint8_t pixel[4] = {payload[0], payload[1], payload[2], 255};
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
      std::memcpy(&frame.pixels[i], pixel, 4);
    }
    return frame;
  }

  if (payload.size() < kPaletteHeaderSize) Fail("Missing palette header");
  const int last_index = payload[0];
  const int colors = last_index + 1;
  const int bits = payload[1];
  // Zero means one colour, which is a fill, and each colour count allows exactly one bit width.
  if (last_index == 0 || bits != BitsPerIndex(colors) || payload[2] > 1 ||
      payload[3] != 0) {
    Fail("Invalid palette metadata");
  }
  const bool compressed = payload[2] == 1;
  const size_t table_end = kPaletteHeaderSize + 3 * size_t(colors);
  const size_t row_bytes = RowBytes(width, bits);
  const size_t packed_size = row_bytes * height;
  // At least one index byte must follow the table, and never more than the packed size; the
  // uncompressed length is checked exactly further down.
  if (payload.size() <= table_end || payload.size() - table_end > packed_size) {
    Fail("Invalid palette payload size");
  }
  const std::span<const uint8_t> index_data = payload.subspan(table_end);
  const uint8_t* packed = index_data.data();
  const BufferPool::Lease buffers = BufferPool::Shared().Take();
  if (compressed) {
    std::vector<uint8_t>& unpacked = buffers->unpacked;
    // ReadMszipBuffer needs out to be exactly the uncompressed size, which is the packed size.
    unpacked.resize(packed_size);
    switch (ReadMszipBuffer(index_data, unpacked)) {
      case MszipStatus::kOk:
        break;
      case MszipStatus::kUnavailable:
        Fail("Palette decompressor unavailable");
      case MszipStatus::kMalformed:
        Fail("Invalid compressed palette");
    }
    packed = unpacked.data();
  } else if (index_data.size() != packed_size) {
    Fail("Invalid packed index length");
  }

  const int used_bits = (width * bits) % 8;
  // Example: width 5 at 2 bits uses 2 bits of the last byte, so mask 0x3F; its low 6 bits must be
  // zero.
  const uint8_t padding_mask = used_bits ? 0xFF >> used_bits : 0;
  // At 8 bits the packed rows are the indices; narrower ones are expanded to
  // one byte per pixel.
  std::vector<uint8_t>& expanded = buffers->indices;
  if (bits < 8) expanded.resize(size_t(width) * height);
  // At 8 bits the packed data (payload or decompressed) is read in place.
  const uint8_t* indices = bits < 8 ? expanded.data() : packed;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = packed + y * row_bytes;
    if (row[row_bytes - 1] & padding_mask) Fail("Invalid palette padding");
    if (bits < 8) UnpackRow(row, width, bits, &expanded[size_t(y) * width]);
    const uint8_t* row_indices = indices + size_t(y) * width;
    uint8_t largest = 0;
    for (int x = 0; x < width; ++x) largest = std::max(largest, row_indices[x]);
    // Bounding every index by last_index keeps the lookups below within the colours filled into
    // pixels.
    if (largest > last_index) Fail("Palette index outside table");
  }

  // Each colour as the four bytes of its pixel, alpha 255.
  std::array<uint8_t, 4 * ColorSet::kMaxColors> pixels;
  const uint8_t* table = payload.data() + kPaletteHeaderSize;
  for (int i = 0; i < colors; ++i) {
    std::memcpy(&pixels[4 * i], table + 3 * i, 3);
    pixels[4 * i + 3] = 255;
  }
  Frame frame = NewFrame(width, height);
  uint8_t* out = frame.pixels.data();
  for (size_t i = 0; i < size_t(width) * height; ++i, out += 4) {
    std::memcpy(out, &pixels[4 * indices[i]], 4);
  }
  return frame;
}

}  // namespace solvanexus
