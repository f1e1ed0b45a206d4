#ifndef SOLVANEXUS_EXCHANGE_EXCHANGE_MESSAGE_H_
#define SOLVANEXUS_EXCHANGE_EXCHANGE_MESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/path_policy.h"

namespace solvanexus {

// The messages of the file and clipboard exchange, each the payload of one
// `Exchange` packet: an operation byte, then its fields, big-endian. A
// string is a uint32 byte count and that many bytes of strict UTF-8 (at
// most 8,192 bytes, no U+0000).
enum class ExchangeOp : uint8_t {
  kListRequest = 1,      // string folder ("" asks for the default folder)
  kListReply = 2,        // string folder, uint32 count, count × (string
                         // name, uint8 is_folder, uint64 size)
  kGetRequest = 3,       // uint64 id, string source, string destination
                         // folder (of the requester), uint8 replace
  kFileStart = 4,        // uint64 id, string destination folder, string
                         // name, uint64 size, uint8 replace
  kFileAck = 5,          // uint64 id
  kFileChunk = 6,        // uint64 id, uint64 offset, 1 to 32,768 bytes
  kFileComplete = 7,     // uint64 id, 32 bytes SHA-256 of the whole file
  kTransferCancel = 8,   // uint64 id
  kFileDelivered = 9,    // uint64 id
  kClipboardChunk = 10,  // uint64 total, uint64 offset, 1 to 32,768 bytes
  kExchangeError = 11,   // uint64 id (0: none), string message
};

inline constexpr size_t kMaxExchangeString = 8192;
inline constexpr size_t kExchangeChunkBytes = 32768;
inline constexpr size_t kMaxExchangeMessage = 65536;
inline constexpr uint64_t kMaxTransferFileBytes = 2147483648;  // 2 GiB.
inline constexpr uint64_t kMaxClipboardBytes = 1048576;
using Sha256Digest = std::array<uint8_t, 32>;

// Writers. A string longer than 8,192 bytes throws "Path too long".
std::vector<uint8_t> WriteListRequest(std::string_view folder);
std::vector<uint8_t> WriteListReply(std::string_view folder,
                                    std::span<const FolderEntry> entries);
std::vector<uint8_t> WriteGetRequest(uint64_t id, std::string_view source,
                                     std::string_view destination_folder,
                                     bool replace);
std::vector<uint8_t> WriteFileStart(uint64_t id,
                                    std::string_view destination_folder,
                                    std::string_view name, uint64_t size,
                                    bool replace);
// `op` is kFileAck, kTransferCancel or kFileDelivered.
std::vector<uint8_t> WriteIdMessage(ExchangeOp op, uint64_t id);
std::vector<uint8_t> WriteFileChunk(uint64_t id, uint64_t offset,
                                    std::span<const uint8_t> data);
std::vector<uint8_t> WriteFileComplete(uint64_t id, const Sha256Digest& hash);
std::vector<uint8_t> WriteClipboardChunk(uint64_t total, uint64_t offset,
                                         std::span<const uint8_t> text);
std::vector<uint8_t> WriteExchangeError(uint64_t id, std::string_view message);

// Reads the fields of one message in order. Each read throws its message:
// "Missing exchange number" (a uint64 or uint32 past the end),
// "Missing exchange string" (fewer than 4 bytes for a string's count),
// "Invalid exchange string" (count above 8,192 or past the end; invalid
// UTF-8), "Embedded null in path" (a U+0000). Validates before producing
// any output.
class ExchangeReader {
 public:
  // Reads from `payload` starting after the operation byte.
  explicit ExchangeReader(std::span<const uint8_t> payload)
      : payload_(payload), offset_(1) {}

  uint64_t U64();
  uint32_t U32();  // Throws `missing` when fewer than 4 bytes remain.
  uint32_t U32(const char* missing);
  std::string String();
  // One byte that must be 0 or 1; throws `invalid` otherwise or when none
  // is left.
  bool Flag(const char* invalid);
  // The rest of the payload.
  std::span<const uint8_t> Rest();
  size_t remaining() const { return payload_.size() - offset_; }
  // Fails with "Unexpected exchange payload" unless everything was read.
  void End() const;

 private:
  std::span<const uint8_t> payload_;
  size_t offset_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_EXCHANGE_EXCHANGE_MESSAGE_H_
