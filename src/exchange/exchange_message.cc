/*
 * Encodes and decodes the exchange messages. Each message starts with one op byte, numbers are
 * big-endian, and a string is a 32-bit byte count followed by UTF-8 bytes. Writer builds a message
 * in a single chained expression. ExchangeReader walks a payload with an offset, and each read
 * throws through Fail when bytes are missing or malformed. The field order in each Write function
 * must match the reads in the engine's dispatcher and handlers.
 */
#include "exchange/exchange_message.h"

#include <stdexcept>

#include "base/byte_order.h"
#include "base/fail.h"
#include "base/text_conversion.h"

namespace solvanexus {
namespace {

// Each call appends one field and returns the writer, so a whole message is one chain ending in
// Take.
class Writer {
 public:
  explicit Writer(ExchangeOp op) { out_.push_back(uint8_t(op)); }

  Writer& U8(uint8_t value) {
    out_.push_back(value);
    return *this;
  }
  Writer& U32(uint32_t value) {
    AppendBigEndian32(out_, value);
    return *this;
  }
  Writer& U64(uint64_t value) {
    AppendBigEndian64(out_, value);
    return *this;
  }
  Writer& String(std::string_view text) {
    // Strings over kMaxExchangeString abort the write.
    if (text.size() > kMaxExchangeString) Fail("Path too long");
    U32(uint32_t(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
    return *this;
  }
  Writer& Bytes(std::span<const uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> WriteListRequest(std::string_view folder) {
  return Writer(ExchangeOp::kListRequest).String(folder).Take();
}

std::vector<uint8_t> WriteListReply(std::string_view folder,
                                    std::span<const FolderEntry> entries) {
  Writer writer(ExchangeOp::kListReply);
  // The entry count is written as 32 bits, then each entry as name, one 0/1 flag byte and a 64-bit
  // size. The caller checks the total size.
  writer.String(folder).U32(uint32_t(entries.size()));
  for (const FolderEntry& entry : entries) {
    writer.String(entry.name).U8(entry.is_folder).U64(entry.size);
  }
  return writer.Take();
}

std::vector<uint8_t> WriteGetRequest(uint64_t id, std::string_view source,
                                     std::string_view destination_folder,
                                     bool replace) {
  return Writer(ExchangeOp::kGetRequest)
      .U64(id)
      .String(source)
      .String(destination_folder)
      .U8(replace)
      .Take();
}

std::vector<uint8_t> WriteFileStart(uint64_t id,
                                    std::string_view destination_folder,
                                    std::string_view name, uint64_t size,
                                    bool replace) {
  return Writer(ExchangeOp::kFileStart)
      .U64(id)
      .String(destination_folder)
      .String(name)
      .U64(size)
      .U8(replace)
      .Take();
}

std::vector<uint8_t> WriteIdMessage(ExchangeOp op, uint64_t id) {
  return Writer(op).U64(id).Take();
}

std::vector<uint8_t> WriteFileChunk(uint64_t id, uint64_t offset,
                                    std::span<const uint8_t> data) {
  // The data has no length prefix: everything after the ID and offset is data, which a reader
  // takes with Rest.
  return Writer(ExchangeOp::kFileChunk).U64(id).U64(offset).Bytes(data).Take();
}

std::vector<uint8_t> WriteFileComplete(uint64_t id, const Sha256Digest& hash) {
  return Writer(ExchangeOp::kFileComplete).U64(id).Bytes(hash).Take();
}

std::vector<uint8_t> WriteClipboardChunk(uint64_t total, uint64_t offset,
                                         std::span<const uint8_t> text) {
  return Writer(ExchangeOp::kClipboardChunk)
      .U64(total)
      .U64(offset)
      .Bytes(text)
      .Take();
}

std::vector<uint8_t> WriteExchangeError(uint64_t id, std::string_view message) {
  return Writer(ExchangeOp::kExchangeError).U64(id).String(message).Take();
}

uint64_t ExchangeReader::U64() {
  // Reading past the end throws instead of touching bytes outside the payload.
  if (remaining() < 8) Fail("Missing exchange number");
  const uint64_t value = LoadBigEndian64(&payload_[offset_]);
  offset_ += 8;
  return value;
}

uint32_t ExchangeReader::U32() { return U32("Missing exchange number"); }

uint32_t ExchangeReader::U32(const char* missing) {
  if (remaining() < 4) Fail(missing);
  const uint32_t value = LoadBigEndian32(&payload_[offset_]);
  offset_ += 4;
  return value;
}

std::string ExchangeReader::String() {
  // Checking 4 bytes first gives "Missing exchange string" rather than the number message.
  if (remaining() < 4) Fail("Missing exchange string");
  const uint32_t count = U32();
  if (count > kMaxExchangeString || count > remaining()) {
    Fail("Invalid exchange string");
  }
  std::string text(reinterpret_cast<const char*>(&payload_[offset_]), count);
  std::u16string decoded;
  try {
    // The UTF-16 result only validates the bytes and is then scanned for a null; the original
    // UTF-8 is returned.
    decoded = Utf8ToUtf16(text);
  } catch (const TextConversionError&) {
    Fail("Invalid exchange string");
  }
  if (decoded.find(u'\0') != std::u16string::npos) {
    Fail("Embedded null in path");
  }
  // The offset moves only after every check passed. For example, 00 00 00 03 'a' 'b' 'c' yields
  // "abc" and advances the offset by 7.
  offset_ += count;
  return text;
}

bool ExchangeReader::Flag(const char* invalid) {
  // Only 0 and 1 are accepted; any other byte throws with the caller's message.
  if (remaining() < 1 || payload_[offset_] > 1) Fail(invalid);
  return payload_[offset_++] == 1;
}

std::span<const uint8_t> ExchangeReader::Rest() {
  const auto rest = payload_.subspan(offset_);
  // Consumes everything left, so a following End succeeds.
  offset_ = payload_.size();
  return rest;
}

void ExchangeReader::End() const {
  // Trailing bytes make the message invalid.
  if (remaining() != 0) Fail("Unexpected exchange payload");
}

}  // namespace solvanexus
