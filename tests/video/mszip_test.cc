/*
 * Checks the MSZIP buffer reader and writer against a fixed layout: a 24-byte header carrying a
 * check byte, the total size at offset 8 and the block size at 16, then blocks each led by a
 * 4-byte little-endian length and "CK". Le, PutLe and Reseal let a test change a header field and
 * keep the check byte consistent. Deflate makes raw deflate streams with zlib, and Assemble joins
 * them into a buffer by hand, so the reader can be fed layouts the writer never emits. A buffer
 * from Windows checks that the formats match. Each single-field edit in the malformed table must
 * read back as kMalformed.
 */
#include "video/mszip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/codec_harness.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::FromHex;
using testing::RandomBytes;

// Reads size bytes little-endian starting at `at`, walking from the highest byte down and shifting
// left each step: bytes 01 02 give 0x0201.
uint64_t Le(const Bytes& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// Writes the low size bytes of value, lowest first, and drops any higher bits. The bytes must
// already exist in the buffer.
void PutLe(Bytes& bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Recomputes the header check byte after a header field was changed.
void Reseal(Bytes& buffer) {
  // The check byte is the low byte of one CRC-32 over header bytes 0 to 5 and 7 to 23. The CRC is
  // continued across the gap, so byte 6 itself is left out.
  uLong crc = crc32(0, buffer.data(), 6);
  buffer[6] = uint8_t(crc32(crc, buffer.data() + 7, 17));
}

Bytes Write(const Bytes& data, DeflateEffort effort = DeflateEffort::kFast) {
  Bytes out;
  // EXPECT rather than ASSERT: after a failed write the caller still gets whatever out holds.
  EXPECT_TRUE(WriteMszipBuffer(data, out, effort));
  return out;
}

// The output is sized to the total the caller expects, and the reader checks the buffer against
// that size, as the "total above size" and "total below size" cases show.
MszipStatus Read(const Bytes& buffer, size_t size) {
  Bytes out(size);
  return ReadMszipBuffer(buffer, out);
}

Bytes Text(size_t size) {
  const std::string words = "the quick brown fox jumps over the lazy dog ";
  Bytes data(size);
  // Index i * 7 / 5 skips some characters and repeats others: i = 0 to 4 give 0, 1, 2, 4, 5.
  for (size_t i = 0; i < size; ++i) data[i] = words[(i * 7 / 5) % words.size()];
  return data;
}

// One raw deflate stream, optionally with a preset dictionary.
Bytes Deflate(const Bytes& data, const Bytes& dictionary = {}) {
  z_stream stream{};
  // Window bits of -15 select raw deflate, with no zlib header or checksum, which is the form each
  // block carries after "CK".
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  if (!dictionary.empty()) {
    // A preset dictionary lets the stream refer to bytes before its own start. The "reference
    // before the first byte" case relies on this, because the first block has no such history.
    deflateSetDictionary(&stream, dictionary.data(), uInt(dictionary.size()));
  }
  // deflateBound plus slack leaves room for the whole stream, so one Z_FINISH call can finish it.
  Bytes out(deflateBound(&stream, data.size()) + 16);
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = uInt(data.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A buffer built by hand: header for `total` and `block_size`, then one
// block per stream.
Bytes Assemble(uint64_t total, uint32_t block_size,
               const std::vector<Bytes>& streams) {
  // Only the first 24 bytes are kept. The total and block-size fields are then overwritten, and
  // the check byte is recomputed to match them.
  Bytes buffer = FromHex("0a51e5c0180000020000000000000000000000000000000000");
  buffer.resize(24);
  PutLe(buffer, 8, total, 8);
  PutLe(buffer, 16, block_size, 4);
  Reseal(buffer);
  for (const Bytes& stream : streams) {
    const size_t at = buffer.size();
    buffer.resize(at + 6);
    // The length field counts "CK" plus the stream, so a stream of n bytes is stored with n + 2.
    PutLe(buffer, at, stream.size() + 2, 4);
    buffer[at + 4] = 'C';
    buffer[at + 5] = 'K';
    buffer.insert(buffer.end(), stream.begin(), stream.end());
  }
  return buffer;
}

TEST(MszipTest, ReadsABufferWrittenByWindows) {
  // Compress() of "Hello, world!", 64678 zero bytes and "This is some test
  // data" on Windows. Its second block refers back into the first one.
  const Bytes buffer = FromHex(
      "0a51e5c01800c102c9fc000000000000008000000000000043000000434bedc1310d00"
      "200c0030a4c03f2108816fc9121eec2384b6736756f45b27d768000000000000000000"
      "00000000000000000000000000000000000000000000f0a70748000000434bedc2c109"
      "00210c00b0553a940b080ae7437cb4fbe3ad2124040000000000000000000000000000"
      "00000000000000000000000000000000785afb56c63fcf9e51332b46af7e01");
  std::string expected = "Hello, world!";
  expected.append(64678, '\0');
  expected += "This is some test data";
  Bytes out(expected.size());
  ASSERT_EQ(ReadMszipBuffer(buffer, out), MszipStatus::kOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(MszipTest, WritesTheDocumentedHeaderAndBlocks) {
  const struct {
    size_t size;
    bool random;
  } cases[] = {{1, false},    {100, true},     {32767, false},
               {32768, true}, {32769, false},  {65536, false},
               {65536, true}, {100001, false}, {100001, true}};
  // The sizes fall on both sides of the 32768-byte block boundary and cover compressible text and
  // random data, each at both efforts.
  for (const auto& c : cases) {
    for (const DeflateEffort effort :
         {DeflateEffort::kFast, DeflateEffort::kThorough}) {
      SCOPED_TRACE(c.size);
      const Bytes data = c.random ? RandomBytes(c.size, 7) : Text(c.size);
      const Bytes buffer = Write(data, effort);
      ASSERT_GE(buffer.size(), 28u);
      Bytes expected_header = FromHex("0a51e5c018000002");
      expected_header.resize(24);
      PutLe(expected_header, 8, c.size, 8);
      // The header's block size is the total when that is below 32768 and 32768 otherwise: a total
      // of 100 gives 100, and 100001 gives 32768.
      PutLe(expected_header, 16, std::min<size_t>(c.size, 32768), 4);
      Reseal(expected_header);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 24), expected_header);
      size_t at = 24;
      size_t blocks = 0;
      // Blocks are walked by their length fields, and the walk must end exactly at the buffer's
      // end.
      while (at + 4 <= buffer.size()) {
        const size_t body = Le(buffer, at, 4);
        // 32768 + 12 leaves room for "CK" and the overhead of a block whose data did not compress.
        EXPECT_LE(body, 32768u + 12);
        EXPECT_EQ(buffer[at + 4], 'C');
        EXPECT_EQ(buffer[at + 5], 'K');
        at += 4 + body;
        ++blocks;
      }
      EXPECT_EQ(at, buffer.size());
      // The block count is the total rounded up to whole 32768-byte blocks: 100001 needs 4.
      EXPECT_EQ(blocks, (c.size + 32767) / 32768);
      Bytes out(c.size);
      ASSERT_EQ(ReadMszipBuffer(buffer, out), MszipStatus::kOk);
      EXPECT_TRUE(out == data);
    }
  }
}

TEST(MszipTest, IncompressibleBlockIsStored) {
  const Bytes buffer = Write(RandomBytes(32768, 7));
  // "CK", the stored block header (final bit, type 0, LEN, NLEN), the data.
  EXPECT_EQ(Le(buffer, 24, 4), 2u + 5 + 32768);
  EXPECT_EQ(Bytes(buffer.begin() + 28, buffer.begin() + 35),
            FromHex("434b010080ff7f"));
}

TEST(MszipTest, EmptyInputCannotBeWritten) {
  Bytes out;
  // With no input there is no block to write, so the writer returns false.
  EXPECT_FALSE(WriteMszipBuffer({}, out));
}

TEST(MszipTest, RejectsMalformedBuffers) {
  const Bytes data = Text(40000);
  const Bytes good = Write(data);
  ASSERT_EQ(Read(good, 40000), MszipStatus::kOk);
  // The second block starts after the header, the first length field and the first block's body.
  const size_t second = 24 + 4 + Le(good, 24, 4);

  // header changes a field and reseals, so only the field under test is wrong. edit changes bytes
  // without resealing.
  auto header = [&](size_t at, uint64_t value, int size) {
    Bytes changed = good;
    PutLe(changed, at, value, size);
    Reseal(changed);
    return changed;
  };
  auto edit = [&](auto change) {
    Bytes changed = good;
    change(changed);
    return changed;
  };
  const Bytes first_part(data.begin(), data.begin() + 32768);
  const Bytes second_part(data.begin() + 32768, data.end());
  const struct {
    const char* name;
    Bytes buffer;
    size_t size;
  } cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 27), 40000},
      {"signature", header(0, 0xC0E5510B, 4), 40000},
      {"header size 23", header(4, 23, 2), 40000},
      {"header size 25", header(4, 25, 2), 40000},
      {"check byte", edit([](Bytes& b) { b[6] ^= 1; }), 40000},
      {"algorithm", header(7, 3, 1), 40000},
      {"flag bit 0", header(20, 1, 4), 40000},
      {"flag bit 1", header(20, 2, 4), 40000},
      {"flag bit 16", header(20, 0x10000, 4), 40000},
      {"total above size", good, 39999},
      {"total below size", good, 40001},
      {"total 0", Assemble(0, 0, {Deflate({})}), 0},
      {"block size below 32768", header(16, 20000, 4), 40000},
      {"block size above 32768", header(16, 65536, 4), 40000},
      {"block of 0", edit([](Bytes& b) { PutLe(b, 24, 0, 4); }), 40000},
      {"block past end",
       edit([&](Bytes& b) { PutLe(b, second, good.size() - second - 3, 4); }),
       40000},
      {"no CK", edit([](Bytes& b) { b[29] = 'C'; }), 40000},
      {"block missing", Bytes(good.begin(), good.begin() + second), 40000},
      {"trailing byte", edit([](Bytes& b) { b.push_back(0); }), 40000},
      {"truncated stream", edit([&](Bytes& b) {
         // Dropping the last byte and shortening the second block's length by one keeps the
         // framing consistent, so only the deflate stream is cut.
         b.pop_back();
         PutLe(b, second, Le(b, second, 4) - 1, 4);
       }),
       40000},
      {"data after final block",
       Assemble(40000, 32768,
                {Deflate(first_part), Concat(Deflate(second_part), {0})}),
       40000},
      {"short first block",
       Assemble(40000, 32768,
                {Deflate(Bytes(first_part.begin(), first_part.end() - 1)),
                 Deflate(second_part)}),
       40000},
      {"reference before the first byte",
       Assemble(10, 10, {Deflate(Text(10), Text(100))}), 10},
  };
  // Every case must read as kMalformed and not as any other status.
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.buffer, c.size), MszipStatus::kMalformed) << c.name;
  }
  // Hand-built buffers are accepted when well formed, with independent
  // blocks and with a block size equal to a total below 32768.
  EXPECT_EQ(
      Read(Assemble(40000, 32768, {Deflate(first_part), Deflate(second_part)}),
           40000),
      MszipStatus::kOk);
  // A total of 10 with a block size of 10 matches the writer's rule for totals below 32768.
  EXPECT_EQ(Read(Assemble(10, 10, {Deflate(Text(10))}), 10), MszipStatus::kOk);
}

}  // namespace
}  // namespace solvanexus
