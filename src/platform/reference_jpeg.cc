// The reference JPEG path over this platform's image library.
#include <memory>
#include <utility>

#include "platform/image_codec.h"

namespace solvanexus {
namespace {

// JpegBackend over the platform image codec; each instance creates its own codec when constructed.
class ReferenceJpeg final : public JpegBackend {
 public:
  std::vector<std::uint8_t> Encode(const Frame& frame, int quality) override {
    // The frame's pixels and size go to the codec unchanged, together with the caller's quality.
    return codec_->EncodeJpeg(frame.pixels, frame.width, frame.height, quality);
  }
  Frame Decode(std::span<const std::uint8_t> data) override {
    // Width, height and the moved pixel buffer become the Frame; its other fields keep their
    // defaults.
    PlatformImage image = codec_->Decode(data);
    Frame frame;
    frame.width = image.width;
    frame.height = image.height;
    frame.pixels = std::move(image.pixels);
    return frame;
  }

 private:
  const std::unique_ptr<ImageCodec> codec_ = CreateImageCodec();
};

}  // namespace

std::unique_ptr<JpegBackend> CreateReferenceJpeg() {
  return std::make_unique<ReferenceJpeg>();
}

}  // namespace solvanexus
