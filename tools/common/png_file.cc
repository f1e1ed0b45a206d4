/*
 * Reads PNG files into BGRA frames and writes frames back as 8-bit RGBA PNGs through libspng,
 * swapping the red and blue byte of each pixel on the way in and on the way out. ApplyOverlay
 * fills the transparent pixels of a frame from an earlier one. Every failure throws
 * std::runtime_error, and the messages from Fail end with the file path.
 */
#include "common/png_file.h"

#include <spng.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace solvanexus::tools {
namespace {

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + path.string());
}

// RGBA <-> BGRA: the same swap both ways.
void SwapRedBlue(PixelBuffer& pixels) {
  // Stopping at i + 3 leaves any trailing bytes short of a whole pixel untouched.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
  }
}

}  // namespace

Frame LoadPngFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "Cannot open PNG file");
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  Context ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr ihdr{};
  if (!ctx || spng_set_png_buffer(ctx.get(), data.data(), data.size()) ||
      spng_get_ihdr(ctx.get(), &ihdr)) {
    Fail(path, "Not a PNG file");
  }
  // Checked before NewFrame sizes the pixel buffer from the header's width and height.
  if (!IsValidCanvasSize(ihdr.width, ihdr.height)) {
    Fail(path, "PNG picture outside the canvas limits");
  }
  Frame frame = NewFrame(int(ihdr.width), int(ihdr.height));
  // SPNG_FMT_RGBA8 converts any colour type and bit depth to 8-bit RGBA, and SPNG_DECODE_TRNS
  // turns a tRNS chunk into alpha values.
  if (spng_decode_image(ctx.get(), frame.pixels.data(), frame.pixels.size(),
                        SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    Fail(path, "Cannot decode PNG file");
  }
  SwapRedBlue(frame.pixels);
  return frame;
}

void ApplyOverlay(Frame& frame, const Frame& previous) {
  if (frame.width != previous.width || frame.height != previous.height ||
      frame.pixels.size() != previous.pixels.size()) {
    throw std::runtime_error("Overlay size differs from the previous picture");
  }
  // Byte 3 of each four-byte pixel is alpha; a pixel with alpha 0 takes all four bytes of
  // previous, alpha included.
  for (size_t i = 0; i < frame.pixels.size(); i += 4) {
    if (frame.pixels[i + 3] == 0) {
      std::memcpy(&frame.pixels[i], &previous.pixels[i], 4);
    }
  }
}

void SavePngFile(const std::filesystem::path& path, const Frame& frame) {
  if (!IsValidFrame(frame)) Fail(path, "Invalid frame for PNG file");
  // Swapped on a copy so the caller's frame stays BGRA.
  PixelBuffer rgba = frame.pixels;
  SwapRedBlue(rgba);
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(frame.width);
  ihdr.height = uint32_t(frame.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int error = 0;
  if (!ctx || spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) ||
      spng_set_ihdr(ctx.get(), &ihdr) ||
      spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE)) {
    Fail(path, "Cannot encode PNG file");
  }
  size_t size = 0;
  // The encoder hands over a malloc'd buffer that the caller must free.
  std::unique_ptr<void, decltype(&free)> png(
      spng_get_png_buffer(ctx.get(), &size, &error), free);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!png || error ||
      !out.write(static_cast<const char*>(png.get()), std::streamsize(size)) ||
      !out.flush()) {
    Fail(path, "Cannot write PNG file");
  }
}

}  // namespace solvanexus::tools
