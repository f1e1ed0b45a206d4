/*
 * Reads and writes unsigned integers in big-endian order. Loads take a raw pointer. Stores write
 * into a four-byte slot, and appends grow a vector. The 64-bit forms are built from two 32-bit
 * halves, high half first.
 */
#ifndef SOLVANEXUS_BASE_BYTE_ORDER_H_
#define SOLVANEXUS_BASE_BYTE_ORDER_H_

#include <cstdint>
#include <vector>

namespace solvanexus {

// Big-endian values at `data`; the caller has checked the bounds.
inline uint16_t LoadBigEndian16(const uint8_t* data) {
  // The shift promotes to int, so the cast keeps just the two bytes; for example {0x12, 0x34}
  // gives 0x1234.
  return uint16_t(data[0] << 8 | data[1]);
}

inline uint32_t LoadBigEndian32(const uint8_t* data) {
  return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 |
         uint32_t(data[2]) << 8 | uint32_t(data[3]);
}

inline uint64_t LoadBigEndian64(const uint8_t* data) {
  return uint64_t(LoadBigEndian32(data)) << 32 | LoadBigEndian32(data + 4);
}

inline void StoreBigEndian32(uint8_t* data, uint32_t value) {
  data[0] = uint8_t(value >> 24);
  data[1] = uint8_t(value >> 16);
  data[2] = uint8_t(value >> 8);
  data[3] = uint8_t(value);
}

inline void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value >> 24));
  out.push_back(uint8_t(value >> 16));
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

inline void AppendBigEndian64(std::vector<uint8_t>& out, uint64_t value) {
  AppendBigEndian32(out, uint32_t(value >> 32));
  AppendBigEndian32(out, uint32_t(value));
}

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_BYTE_ORDER_H_
