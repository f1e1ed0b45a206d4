#include "video/palette_codec.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "video/color_set.h"
#include "video/mszip.h"

namespace solvanexus {
namespace {

// Packed data below this size is never compressed.
constexpr size_t kMinCompressedInput = 64;
constexpr size_t kHeaderSize = 4;

// Working buffers of one thread; every call starts by overwriting what it
// uses, and they only grow.
struct PaletteBuffers {
  ColorSet colors;
  std::array<uint8_t, 3 * ColorSet::kMaxColors> table;
  std::vector<uint8_t> indices;  // One per pixel.
  std::vector<uint8_t> packed;
  std::vector<uint8_t> compressed;
  std::vector<uint8_t> unpacked;
};

PaletteBuffers& Buffers() {
  thread_local PaletteBuffers buffers;
  return buffers;
}

int BitsPerIndex(int colors) {
  if (colors <= 2) return 1;
  if (colors <= 4) return 2;
  if (colors <= 16) return 4;
  return 8;
}

size_t RowBytes(int width, int bits) { return (size_t(width) * bits + 7) / 8; }

Frame NewFrame(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  return frame;
}

// Packs one byte-per-pixel index row, most significant bits first, with zero
// padding bits at the end.
void PackRow(const uint8_t* indices, int width, int bits, uint8_t* out) {
  std::memset(out, 0, RowBytes(width, bits));
  for (int x = 0; x < width; ++x) {
    const size_t bit = size_t(x) * bits;
    out[bit / 8] |= uint8_t(indices[x] << (8 - bit % 8 - bits));
  }
}

uint8_t IndexAt(const uint8_t* row, int x, int bits) {
  const size_t bit = size_t(x) * bits;
  return (row[bit / 8] >> (8 - bit % 8 - bits)) & ((1 << bits) - 1);
}

[[noreturn]] void Fail(const char* message) {
  throw std::runtime_error(message);
}

}  // namespace

PaletteEncoding EncodePalette(const Frame& region) {
  const int width = region.width;
  const int height = region.height;
  if (width < 1 || width > kMaxCompactWidth || height < 1 ||
      height > kMaxCompactHeight ||
      region.pixels.size() != size_t(width) * height * 4) {
    Fail("Invalid palette source");
  }
  PaletteBuffers& buffers = Buffers();
  buffers.colors.Clear();
  const size_t pixel_count = size_t(width) * height;
  buffers.indices.resize(pixel_count);
  const uint8_t* pixel = region.pixels.data();
  uint32_t last_color = 0;
  int last_index = -1;
  for (size_t i = 0; i < pixel_count; ++i, pixel += 4) {
    if (pixel[3] != 255) return {};
    const uint32_t color = PixelColor(pixel);
    if (last_index < 0 || color != last_color) {
      const int known = buffers.colors.size();
      last_index = buffers.colors.Insert(color);
      if (last_index < 0) return {};
      if (last_index == known) {
        std::memcpy(&buffers.table[size_t(known) * 3], pixel, 3);
      }
      last_color = color;
    }
    buffers.indices[i] = uint8_t(last_index);
  }

  const int colors = buffers.colors.size();
  if (colors == 1) {
    return {kFillCodec, std::vector<uint8_t>(buffers.table.begin(),
                                             buffers.table.begin() + 3)};
  }
  const int bits = BitsPerIndex(colors);
  const size_t row_bytes = RowBytes(width, bits);
  buffers.packed.resize(row_bytes * height);
  for (int y = 0; y < height; ++y) {
    PackRow(&buffers.indices[size_t(y) * width], width, bits,
            &buffers.packed[y * row_bytes]);
  }
  const bool compressed =
      buffers.packed.size() >= kMinCompressedInput &&
      WriteMszipBuffer(buffers.packed, buffers.compressed) &&
      buffers.compressed.size() < buffers.packed.size();
  const std::vector<uint8_t>& index_data =
      compressed ? buffers.compressed : buffers.packed;

  PaletteEncoding result{kPaletteCodec, {}};
  std::vector<uint8_t>& payload = result.payload;
  payload.reserve(kHeaderSize + 3 * size_t(colors) + index_data.size());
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
  if (codec != kFillCodec && codec != kPaletteCodec) {
    Fail("Invalid compact codec");
  }
  if (codec == kFillCodec) {
    if (payload.size() != 3) Fail("Invalid fill length");
    Frame frame = NewFrame(width, height);
    const uint8_t pixel[4] = {payload[0], payload[1], payload[2], 255};
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
      std::memcpy(&frame.pixels[i], pixel, 4);
    }
    return frame;
  }

  if (payload.size() < kHeaderSize) Fail("Missing palette header");
  const int last_index = payload[0];
  const int colors = last_index + 1;
  const int bits = payload[1];
  if (last_index == 0 || bits != BitsPerIndex(colors) || payload[2] > 1 ||
      payload[3] != 0) {
    Fail("Invalid palette metadata");
  }
  const bool compressed = payload[2] == 1;
  const size_t table_end = kHeaderSize + 3 * size_t(colors);
  const size_t row_bytes = RowBytes(width, bits);
  const size_t packed_size = row_bytes * height;
  if (payload.size() <= table_end || payload.size() - table_end > packed_size) {
    Fail("Invalid palette payload size");
  }
  const std::span<const uint8_t> index_data = payload.subspan(table_end);
  const uint8_t* packed = index_data.data();
  if (compressed) {
    std::vector<uint8_t>& unpacked = Buffers().unpacked;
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
  const uint8_t padding_mask = used_bits ? 0xFF >> used_bits : 0;
  const bool table_full = colors == 1 << bits;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = packed + y * row_bytes;
    if (row[row_bytes - 1] & padding_mask) Fail("Invalid palette padding");
    if (table_full) continue;
    for (int x = 0; x < width; ++x) {
      if (IndexAt(row, x, bits) > last_index) {
        Fail("Palette index outside table");
      }
    }
  }

  Frame frame = NewFrame(width, height);
  const uint8_t* table = payload.data() + kHeaderSize;
  uint8_t* out = frame.pixels.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = packed + y * row_bytes;
    for (int x = 0; x < width; ++x, out += 4) {
      std::memcpy(out, table + 3 * IndexAt(row, x, bits), 3);
      out[3] = 255;
    }
  }
  return frame;
}

}  // namespace solvanexus
