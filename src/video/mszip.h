#ifndef SOLVANEXUS_VIDEO_MSZIP_H_
#define SOLVANEXUS_VIDEO_MSZIP_H_

#include <cstdint>
#include <span>
#include <vector>

#include "video/deflate_compressor.h"

namespace solvanexus {

// The MSZIP buffer format of the Windows Compression API (algorithm 2), so
// that compressed palettes interoperate with Windows peers:
//
//   24-byte header, little-endian:
//     bytes 0-3   signature 0A 51 E5 C0
//     bytes 4-5   header size, 24
//     byte  6     check: low byte of the CRC-32 of bytes 0-5 and 7-23
//     byte  7     algorithm, 2
//     bytes 8-15  uncompressed size (never 0)
//     bytes 16-19 block size = min(uncompressed size, 32768)
//     bytes 20-23 flags, 0
//   then, back to back, one block per 32768 bytes of data (the last one
//   shorter): u32 N, then N bytes: "CK" and one complete raw deflate stream
//   ending in a final block. Deflate history carries over from block to
//   block; trees do not. The writer compresses each block on its own (a
//   block need not refer back), the reader accepts both.
//
// Both functions reuse their deflate/inflate state through a pool (created
// on first use, reset on every call) and are safe to call from any thread.

// Replaces `out` with the MSZIP buffer of `data`. Returns false, leaving
// `out` unspecified, when `data` is empty (the format cannot carry it) or
// the compressor cannot be created.
bool WriteMszipBuffer(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                      DeflateEffort effort = DeflateEffort::kFast);

enum class MszipStatus {
  kOk,
  // Anything but a well-formed buffer of exactly out.size() bytes with
  // nothing after its last block.
  kMalformed,
  // The inflater could not be created (out of memory); retried next call.
  kUnavailable,
};

// Decompresses the MSZIP buffer `buffer` into `out`, which must be exactly
// its uncompressed size. Unless the result is kOk, `out` may hold partial
// data.
MszipStatus ReadMszipBuffer(std::span<const uint8_t> buffer,
                            std::span<uint8_t> out);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_MSZIP_H_
