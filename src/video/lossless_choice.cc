#include "video/lossless_choice.h"

#include "video/palette_codec.h"
#include "video/png_codec.h"

namespace solvanexus {
namespace {

// PNG row filters are tried only on regions with more colours than this
// (gradients, icons: there they saved 7 % of a synthetic window drag's
// bytes). Trying them on text and flat interface elements too saved nothing
// on the drag, a scroll or real screenshots, for the time of a second
// deflate.
constexpr int kFilterTrialColors = 32;

}  // namespace

EncodedRegion ChooseLossless(const Frame& region, DeflateEffort effort) {
  PaletteEncoding palette = EncodePalette(region, effort);
  if (palette.codec == kCodecFill ||
      (palette.codec == kCodecPalette && palette.payload.size() <= 128)) {
    return {palette.codec, std::move(palette.payload)};
  }
  const bool try_filters = effort == DeflateEffort::kThorough &&
                           (palette.codec != kCodecPalette ||
                            palette.payload[0] + 1 > kFilterTrialColors);
  std::vector<uint8_t> png = EncodePng(
      region, effort,
      try_filters ? PngRows::kFilteredWhenSmaller : PngRows::kUnfiltered);
  if (palette.codec == kCodecPalette && palette.payload.size() < png.size()) {
    return {palette.codec, std::move(palette.payload)};
  }
  return {kCodecPng, std::move(png)};
}

}  // namespace solvanexus
