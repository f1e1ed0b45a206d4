// The platform image library on Windows: TurboJPEG for JPEG and libspng for
// PNG, the libraries the program links anyway. Each object owns its
// TurboJPEG handles (made on first use, destroyed with the object).
#include <spng.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/image_codec.h"

namespace solvanexus {
namespace {

// The fixed eight-byte signature that every PNG stream starts with; IsPng compares the start of
// the data with it.
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                           '\r', '\n', 0x1a, '\n'};

// One deleter serves both the compressor and the decompressor, since TurboJPEG frees either kind
// with tjDestroy.
struct HandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

struct TurboFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

struct PngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Data shorter than the signature is not PNG and goes the JPEG way.
bool IsPng(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof kPngSignature &&
         std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// Decodes to 8-bit RGBA with the tRNS chunk turned into alpha, then reorders to the BGRA that the
// JPEG path also yields.
PlatformImage DecodePng(std::span<const std::uint8_t> data) {
  const std::unique_ptr<spng_ctx, PngFree> context(spng_ctx_new(0));
  if (!context) throw std::runtime_error("Decode allocation failed");
  spng_ihdr header{};
  std::size_t size = 0;
  if (spng_set_png_buffer(context.get(), data.data(), data.size()) != 0 ||
      spng_get_ihdr(context.get(), &header) != 0 ||
      spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size) != 0) {
    throw std::runtime_error("Malformed JPEG");
  }
  PlatformImage image;
  image.width = int(header.width);
  image.height = int(header.height);
  // The decoder's own buffer size must equal width times height times 4 before the buffer is sized
  // from it; for example, 2 by 3 gives 24 bytes.
  if (size != std::size_t(image.width) * image.height * 4) {
    throw std::runtime_error("Decode pixels failed");
  }
  image.pixels.resize(size);
  if (spng_decode_image(context.get(), image.pixels.data(), size,
                        SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    throw std::runtime_error("Malformed JPEG");
  }
  // Swaps bytes 0 and 2 of each 4-byte pixel, so R,G,B,A becomes B,G,R,A.
  for (std::size_t i = 0; i < size; i += 4) {
    std::swap(image.pixels.data()[i], image.pixels.data()[i + 2]);  // BGRA.
  }
  return image;
}

class TurboImageCodec final : public ImageCodec {
 public:
  std::vector<std::uint8_t> EncodeJpeg(std::span<const std::uint8_t> bgrx,
                                       int width, int height,
                                       int quality) override {
    // The compressor is made on the first encode and reused by later ones.
    if (!compressor_) compressor_.reset(tjInitCompress());
    if (!compressor_) throw std::runtime_error("JPEG stream failed");
    if (width < 1 || height < 1 ||
        bgrx.size() != std::size_t(width) * height * 4) {
      throw std::runtime_error("JPEG encode failed");
    }
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // Pitch 0 means rows are packed at width times 4 bytes; this uses 4:2:0 chroma subsampling and
    // flags 0.
    const int status =
        tjCompress2(compressor_.get(), bgrx.data(), width, 0, height, TJPF_BGRX,
                    &output, &size, TJSAMP_420, quality, 0);
    // Takes ownership of TurboJPEG's buffer before the status is checked, so the buffer is freed
    // both on the throw below and after the copy on return.
    const std::unique_ptr<unsigned char, TurboFree> owned(output);
    if (status != 0 || !output || size == 0) {
      throw std::runtime_error("JPEG encode failed");
    }
    return {output, output + size};
  }

  PlatformImage Decode(std::span<const std::uint8_t> data) override {
    // The PNG signature selects the PNG decoder; any other data is read as JPEG.
    if (IsPng(data)) return DecodePng(data);
    if (!decompressor_) decompressor_.reset(tjInitDecompress());
    if (!decompressor_) throw std::runtime_error("Decode allocation failed");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decompressor_.get(), data.data(), data.size(),
                            &width, &height, &subsampling, &colorspace) != 0 ||
        width < 1 || height < 1) {
      throw std::runtime_error("Malformed JPEG");
    }
    PlatformImage image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel: 640 by 480 gives 1,228,800 bytes.
    image.pixels.resize(std::size_t(width) * height * 4);
    if (tjDecompress2(decompressor_.get(), data.data(), data.size(),
                      image.pixels.data(), width, 0, height, TJPF_BGRA,
                      0) != 0) {
      throw std::runtime_error("Malformed JPEG");
    }
    return image;
  }

 private:
  Handle compressor_;
  Handle decompressor_;
};

}  // namespace

std::unique_ptr<ImageCodec> CreateImageCodec() {
  return std::make_unique<TurboImageCodec>();
}

}  // namespace solvanexus
