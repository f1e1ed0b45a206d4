#include "video/lossless_choice.h"

#include "video/palette_codec.h"
#include "video/png_codec.h"
#include "video/update_batch.h"

namespace solvanexus {

static_assert(kFillCodec == kCodecFill && kPaletteCodec == kCodecPalette);

EncodedRegion ChooseLossless(const Frame& region) {
  PaletteEncoding palette = EncodePalette(region);
  if (palette.codec == kFillCodec ||
      (palette.codec == kPaletteCodec && palette.payload.size() <= 128)) {
    return {palette.codec, std::move(palette.payload)};
  }
  std::vector<uint8_t> png = EncodePng(region);
  if (palette.codec == kPaletteCodec && palette.payload.size() < png.size()) {
    return {palette.codec, std::move(palette.payload)};
  }
  return {kCodecPng, std::move(png)};
}

}  // namespace solvanexus
