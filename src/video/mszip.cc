#include "video/mszip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/object_pool.h"
#include "video/deflate_compressor.h"

namespace solvanexus {
namespace {

constexpr uint8_t kSignature[] = {0x0A, 0x51, 0xE5, 0xC0};
constexpr size_t kHeaderSize = 24;
constexpr uint8_t kAlgorithmMszip = 2;
// Uncompressed bytes per block, which is also the deflate history carried
// from one block to the next.
constexpr size_t kBlockSize = 32768;
// Largest block body ("CK" and the deflate data) that readers accept.
constexpr size_t kMaxBlockBody = kBlockSize + 12;

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}

uint64_t ReadLe64(const uint8_t* p) {
  return uint64_t(ReadLe32(p)) | uint64_t(ReadLe32(p + 4)) << 32;
}

void WriteLe(uint8_t* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(value >> (8 * i));
}

// Low byte of the CRC-32 of the header without its check byte (byte 6).
uint8_t HeaderCheck(const uint8_t* header) {
  uLong crc = crc32(0, header, 6);
  crc = crc32(crc, header + 7, kHeaderSize - 7);
  return uint8_t(crc);
}

// The deflate history a block starts with: the last 32 KiB before it.
std::span<const uint8_t> History(const uint8_t* data, size_t offset) {
  const size_t length = std::min(offset, kBlockSize);
  return {data + offset - length, length};
}

// Raw inflate state, created on first use and reused through a pool.
class Inflater {
 public:
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  z_stream* Get() {
    if (!ready_) {
      stream_ = {};
      ready_ = inflateInit2(&stream_, -15) == Z_OK;
    }
    return ready_ && inflateReset(&stream_) == Z_OK ? &stream_ : nullptr;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Writes one block (u32 N, "CK", deflate data) for `block` at the end of
// `out`. Each block is compressed on its own, without references to the
// blocks before it (readers accept that: history is only offered, never
// required). A block that deflate cannot keep within kMaxBlockBody is written
// as one stored deflate block instead.
void WriteBlock(libdeflate_compressor* compressor,
                std::span<const uint8_t> block, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + 4 + kMaxBlockBody);
  uint8_t* body = out.data() + start + 4;
  body[0] = 'C';
  body[1] = 'K';
  size_t body_size =
      2 + libdeflate_deflate_compress(compressor, block.data(), block.size(),
                                      body + 2, kMaxBlockBody - 2);
  if (body_size == 2) {
    // Final stored block: header bits, LEN and its complement, the bytes.
    body[2] = 0x01;
    WriteLe(body + 3, block.size(), 2);
    WriteLe(body + 5, ~block.size() & 0xFFFF, 2);
    std::memcpy(body + 7, block.data(), block.size());
    body_size = 7 + block.size();
  }
  WriteLe(out.data() + start, body_size, 4);
  out.resize(start + 4 + body_size);
}

}  // namespace

bool WriteMszipBuffer(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                      DeflateEffort effort) {
  const DeflateCompressor lent(effort);
  libdeflate_compressor* compressor = lent.get();
  if (data.empty() || !compressor) return false;
  out.resize(kHeaderSize);
  uint8_t* header = out.data();
  std::memcpy(header, kSignature, 4);
  WriteLe(header + 4, kHeaderSize, 2);
  header[7] = kAlgorithmMszip;
  WriteLe(header + 8, data.size(), 8);
  WriteLe(header + 16, std::min(data.size(), kBlockSize), 4);
  WriteLe(header + 20, 0, 4);
  header[6] = HeaderCheck(header);
  for (size_t offset = 0; offset < data.size(); offset += kBlockSize) {
    WriteBlock(compressor,
               data.subspan(offset, std::min(kBlockSize, data.size() - offset)),
               out);
  }
  return true;
}

MszipStatus ReadMszipBuffer(std::span<const uint8_t> buffer,
                            std::span<uint8_t> out) {
  constexpr MszipStatus kMalformed = MszipStatus::kMalformed;
  const auto lease = ObjectPool<Inflater>::Shared().Take();
  Inflater& inflater = *lease;
  if (!inflater.Get()) return MszipStatus::kUnavailable;
  const uint8_t* in = buffer.data();
  if (buffer.size() < kHeaderSize + 4 || std::memcmp(in, kSignature, 4) != 0 ||
      in[4] != kHeaderSize || in[5] != 0 || in[6] != HeaderCheck(in) ||
      in[7] != kAlgorithmMszip || ReadLe32(in + 20) != 0) {
    return kMalformed;
  }
  const uint64_t total = ReadLe64(in + 8);
  const uint32_t block_size = ReadLe32(in + 16);
  const bool block_size_valid =
      block_size == kBlockSize || (block_size == total && total < kBlockSize);
  if (total == 0 || total != out.size() || !block_size_valid) {
    return kMalformed;
  }
  size_t position = kHeaderSize;
  for (size_t produced = 0; produced < out.size();) {
    if (buffer.size() - position < 4) return kMalformed;
    const size_t body_size = ReadLe32(in + position);
    position += 4;
    if (body_size < 2 || body_size > buffer.size() - position ||
        in[position] != 'C' || in[position + 1] != 'K') {
      return kMalformed;
    }
    z_stream* stream = inflater.Get();
    if (!stream) return kMalformed;
    const std::span<const uint8_t> history = History(out.data(), produced);
    if (!history.empty() &&
        inflateSetDictionary(stream, history.data(), uInt(history.size())) !=
            Z_OK) {
      return kMalformed;
    }
    const size_t length = std::min<size_t>(block_size, out.size() - produced);
    stream->next_in = const_cast<uint8_t*>(in + position + 2);
    stream->avail_in = uInt(body_size - 2);
    stream->next_out = out.data() + produced;
    stream->avail_out = uInt(length);
    // The stream must end exactly at its final block and fill the block.
    if (inflate(stream, Z_FINISH) != Z_STREAM_END || stream->avail_in != 0 ||
        stream->avail_out != 0) {
      return kMalformed;
    }
    produced += length;
    position += body_size;
  }
  return position == buffer.size() ? MszipStatus::kOk : kMalformed;
}

}  // namespace solvanexus
