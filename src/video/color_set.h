#ifndef SOLVANEXUS_VIDEO_COLOR_SET_H_
#define SOLVANEXUS_VIDEO_COLOR_SET_H_

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace solvanexus {

// The distinct 24-bit colours (blue | green << 8 | red << 16) of one screen
// region, numbered in order of first insertion: a fixed open-addressing table
// of 1024 slots (no allocation) that holds at most 256 colours. Shared by the
// palette encoder and the lossless-candidate test so that both count colours
// the same way. Not thread-safe; use one per thread or on the stack.
class ColorSet {
 public:
  static constexpr int kMaxColors = 256;

  ColorSet() { Clear(); }

  // Forgets every colour.
  void Clear();

  // The index of `color` (its low 24 bits), adding it when new. Returns -1,
  // changing nothing, when the colour is new and kMaxColors are known.
  int Insert(uint32_t color);

  int size() const { return size_; }

 private:
  static constexpr int kSlots = 1024;
  // Slot content: colour + 1 (0 marks an empty slot).
  std::array<uint32_t, kSlots> keys_;
  std::array<uint8_t, kSlots> indices_;
  int size_ = 0;
};

// The colour of the BGRA pixel at `pixel` without its alpha byte.
inline uint32_t PixelColor(const uint8_t* pixel) {
  return uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 |
         uint32_t(pixel[2]) << 16;
}

// The four bytes of the pixel at `pixel` as one word in native byte order:
// only for comparing pixels, masked with kColorWordMask to ignore alpha.
inline uint32_t PixelWord(const uint8_t* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, 4);
  return word;
}
inline constexpr uint32_t kColorWordMask =
    std::bit_cast<uint32_t>(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0});

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_COLOR_SET_H_
