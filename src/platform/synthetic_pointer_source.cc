/*
 * Simulates a pointer that needs no display. Each Sample reports the current x_ on row kTrackY of
 * a 1280 by 720 screen, then moves it 11 pixels right, wrapping at the right edge. CaptureShape
 * returns a copy of one 32 by 32 black-and-white arrow, built once per source from a text picture.
 */
#include <array>
#include <string_view>

#include "platform/pointer_source.h"

namespace solvanexus {
namespace {

constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 720;
constexpr int32_t kTrackY = 200;
constexpr int32_t kStep = 11;
constexpr uint32_t kSide = 32;

// The arrow, top row first: 'B' black, 'W' white, anything else clear.
constexpr std::array<std::string_view, 19> kArrow = {
    "B",           "BB",         "BWB",        "BWWB",      "BWWWB",
    "BWWWWB",      "BWWWWWB",    "BWWWWWWB",   "BWWWWWWWB", "BWWWWWWWWB",
    "BWWWWWBBBBB", "BWWBWWB",    "BWB BWWB",   "BB  BWWB",  "B    BWWB",
    "     BWWB",   "      BWWB", "      BWWB", "       BB",
};

PointerIcon MakeArrow() {
  constexpr size_t kRowBytes = kSide / 8;
  PointerIcon icon{
      kSide, kSide, 0, 0, std::vector<uint8_t>(2 * kSide * kRowBytes, 0), {}};
  // AND mask rows, bottom-up, then the XOR mask rows: AND 1 keeps the
  // screen, AND 0 with XOR 0 paints black, with XOR 1 white.
  for (uint32_t y = 0; y < kSide; ++y) {
    // Rows past the 19 of kArrow, and columns past a row's length, count as clear, so the picture
    // only spells out its painted part.
    const std::string_view row = y < kArrow.size() ? kArrow[y] : "";
    // Masks run bottom-up, so picture row y goes to mask row 31 - y: y 0 lands at byte 124, and
    // its XOR row 128 bytes later, at 252.
    uint8_t* and_row = &icon.mask[(kSide - 1 - y) * kRowBytes];
    uint8_t* xor_row = and_row + kSide * kRowBytes;
    for (uint32_t x = 0; x < kSide; ++x) {
      const char pixel = x < row.size() ? row[x] : ' ';
      const uint8_t bit = 0x80 >> (x % 8);
      if (pixel != 'B' && pixel != 'W') and_row[x / 8] |= bit;
      if (pixel == 'W') xor_row[x / 8] |= bit;
    }
  }
  return icon;
}

class SyntheticPointerSource final : public PointerSource {
 public:
  std::optional<PointerSample> Sample() override {
    PointerSample sample{kScreenWidth, kScreenHeight, true, x_, kTrackY, 1};
    // Wraps modulo the width: 1276 + 11 = 1287 gives 7.
    x_ = (x_ + kStep) % kScreenWidth;
    return sample;
  }
  std::optional<PointerIcon> CaptureShape() override { return arrow_; }

 private:
  const PointerIcon arrow_ = MakeArrow();
  int32_t x_ = 0;
};

}  // namespace

std::unique_ptr<PointerSource> MakeSyntheticPointerSource() {
  return std::make_unique<SyntheticPointerSource>();
}

}  // namespace solvanexus
