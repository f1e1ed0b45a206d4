// The platform image library on Linux: Qt's image readers and writers over
// memory buffers. Needs no display and no application object.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <cstring>
#include <stdexcept>

#include "platform/image_codec.h"

namespace solvanexus {
namespace {

// Qt takes the first thread that uses it for its main thread and hands the
// image plugins it loads to that thread. Had a coding thread come first, the
// plugins would stay tied to its thread data after it ended, and their
// clean-up at exit would write to that freed memory (the heap corrupted as
// the process ends). So the process's main thread claims Qt at start-up.
[[maybe_unused]] const QThread* const kQtMainThread = QThread::currentThread();

class QtImageCodec final : public ImageCodec {
 public:
  std::vector<std::uint8_t> EncodeJpeg(std::span<const std::uint8_t> bgrx,
                                       int width, int height,
                                       int quality) override {
    // Format_RGB32 is 0xffRRGGBB per pixel: B, G, R, X bytes in memory.
    const QImage image(bgrx.data(), width, height, width * 4,
                       QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
      throw std::runtime_error("JPEG stream failed");
    }
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (image.isNull() || !writer.write(image)) {
      throw std::runtime_error("JPEG encode failed");
    }
    return {bytes.begin(), bytes.end()};
  }

  PlatformImage Decode(std::span<const std::uint8_t> data) override {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("Decode allocation failed");
    }
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
      throw std::runtime_error("Malformed JPEG");
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) throw std::runtime_error("Decode pixels failed");
    PlatformImage result;
    result.width = image.width();
    result.height = image.height();
    result.pixels.resize(std::size_t(result.width) * result.height * 4);
    const std::size_t row = std::size_t(result.width) * 4;
    for (int y = 0; y < result.height; ++y) {
      std::memcpy(result.pixels.data() + y * row, image.constScanLine(y), row);
    }
    return result;
  }
};

}  // namespace

std::unique_ptr<ImageCodec> CreateImageCodec() {
  return std::make_unique<QtImageCodec>();
}

}  // namespace solvanexus
