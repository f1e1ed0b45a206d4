/*
 * Finds or adds a colour by linear probing, numbering new colours 0, 1, 2 in arrival order.
 */
#include "video/color_set.h"

namespace solvanexus {

void ColorSet::Clear() {
  keys_.fill(0);
  size_ = 0;
}

int ColorSet::Insert(uint32_t color) {
  color &= 0xFFFFFF;
  const uint32_t key = color + 1;
  // The top 10 bits of the 32-bit product pick one of the 1024 slots.
  uint32_t slot = (color * 0x9E3779B1u) >> 22;
  while (keys_[slot] != 0) {
    if (keys_[slot] == key) return indices_[slot];
    slot = (slot + 1) % kSlots;
  }
  if (size_ == kMaxColors) return -1;
  keys_[slot] = key;
  indices_[slot] = uint8_t(size_);
  return size_++;
}

}  // namespace solvanexus
