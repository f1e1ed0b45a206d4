#include "video/lossless_choice.h"

#include "video/palette_codec.h"
#include "video/png_codec.h"

namespace solvanexus {

EncodedRegion ChooseLossless(const Frame& region, DeflateEffort effort) {
  PaletteEncoding palette = EncodePalette(region, effort);
  if (palette.codec == kCodecFill ||
      (palette.codec == kCodecPalette && palette.payload.size() <= 128)) {
    return {palette.codec, std::move(palette.payload)};
  }
  std::vector<uint8_t> png = EncodePng(region, effort);
  if (palette.codec == kCodecPalette && palette.payload.size() < png.size()) {
    return {palette.codec, std::move(palette.payload)};
  }
  return {kCodecPng, std::move(png)};
}

}  // namespace solvanexus
