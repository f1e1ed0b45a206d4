#include "video/jpeg_codec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <stdexcept>

#include "base/fail.h"
#include "base/object_pool.h"
#include "video/jpeg_structure.h"

namespace solvanexus {
namespace {

// Quality of the second try when the first result is over the budget.
constexpr int kFallbackQuality = 80;
// Decoder limits: progressive scans and memory for multi-scan buffers.
constexpr int kMaxScans = 64;
constexpr long kMaxDecoderMemory = 64L << 20;

// The packet budget rule shared by every JPEG encoder: `compress` at the
// frame's quality, then at min(quality, 80), and keep the first result below
// kJpegOutputLimit.
template <typename Compress>
std::vector<uint8_t> CompressWithinBudget(uint32_t quality,
                                          const Compress& compress) {
  for (const uint32_t q :
       {quality, std::min<uint32_t>(quality, kFallbackQuality)}) {
    if (q < 1 || q > 100) Fail("Invalid JPEG quality");
    std::vector<uint8_t> jpeg = compress(int(q));
    if (jpeg.size() < kJpegOutputLimit) return jpeg;
    if (q <= kFallbackQuality) break;  // The second try would be the same.
  }
  Fail("Frame exceeds size budget");
}

// ---------------------------------------------------------------------------
// Encoder: TurboJPEG, compressors reused through a pool.

class TurboCompressor {
 public:
  ~TurboCompressor() {
    if (handle_) tjDestroy(handle_);
  }
  // The handle, created on first use; null when creation failed
  // (retried on the next call).
  tjhandle Get() {
    if (!handle_) handle_ = tjInitCompress();
    return handle_;
  }

 private:
  tjhandle handle_ = nullptr;
};

struct TurboFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

std::vector<uint8_t> CompressAtQuality(tjhandle handle, const Frame& frame,
                                       int quality) {
  unsigned char* output = nullptr;
  unsigned long size = 0;
  const int status =
      tjCompress2(handle, frame.pixels.data(), frame.width, 0, frame.height,
                  TJPF_BGRX, &output, &size, TJSAMP_420, quality, 0);
  const std::unique_ptr<unsigned char, TurboFree> owned(output);
  if (status != 0 || !output || size == 0) Fail("JPEG compression failed");
  return std::vector<uint8_t>(output, output + size);
}

// ---------------------------------------------------------------------------
// Decoder: the libjpeg API of libjpeg-turbo, which (unlike TurboJPEG 2) can
// bound the decoder's memory, count progressive scans and treat every
// warning as an error. Decompressors reused through a pool.

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// A warning (level -1) means corrupt data: stop decoding.
void EmitMessage(j_common_ptr info, int level) {
  if (level < 0) JumpOut(info);
}

void OutputMessage(j_common_ptr) {}

void CountScans(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    JumpOut(info);
  }
}

class Decompressor {
 public:
  Decompressor() {
    info_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = JumpOut;
    errors_.pub.emit_message = EmitMessage;
    errors_.pub.output_message = OutputMessage;
    progress_.progress_monitor = CountScans;
  }
  ~Decompressor() {
    if (created_) jpeg_destroy_decompress(&info_);
  }

  // Creates the libjpeg object on first use; false when that failed.
  bool Ready() {
    if (!created_ && setjmp(errors_.jump) == 0) {
      jpeg_create_decompress(&info_);
      created_ = true;
    }
    return created_;
  }

  // Starts a new stream (whatever the previous call left behind) and reads
  // its header. `data` must stay alive until Decompress returns.
  bool ReadHeader(std::span<const uint8_t> data, int* width, int* height) {
    jpeg_abort_decompress(&info_);
    if (setjmp(errors_.jump) != 0) return false;
    info_.mem->max_memory_to_use = kMaxDecoderMemory;
    info_.progress = &progress_;
    jpeg_mem_src(&info_, data.data(), data.size());
    if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) return false;
    *width = int(info_.image_width);
    *height = int(info_.image_height);
    return true;
  }

  // Decodes the stream whose header was read into `pixels` as packed BGRA
  // rows of the header's size.
  bool Decompress(uint8_t* pixels) {
    if (setjmp(errors_.jump) != 0) return false;
    info_.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info_);
    const size_t stride = size_t(info_.output_width) * 4;
    while (info_.output_scanline < info_.output_height) {
      JSAMPROW row = pixels + info_.output_scanline * stride;
      jpeg_read_scanlines(&info_, &row, 1);
    }
    jpeg_finish_decompress(&info_);
    return true;
  }

 private:
  jpeg_decompress_struct info_{};
  ErrorManager errors_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
};

// The reference path's factory; set before coding threads start.
std::function<std::unique_ptr<JpegBackend>()>& ReferenceFactory() {
  static std::function<std::unique_ptr<JpegBackend>()> factory;
  return factory;
}

using ReferencePool = ObjectPool<std::unique_ptr<JpegBackend>>;

// A reference codec lent to the caller; the factory makes one when none is
// free.
ReferencePool::Lease ReferenceCodec() {
  ReferencePool::Lease codec = ReferencePool::Shared().Take();
  if (!*codec) *codec = ReferenceFactory()();
  return codec;
}

Frame ReferenceDecode(std::span<const uint8_t> data, int expected_width,
                      int expected_height) {
  Frame frame = (*ReferenceCodec())->Decode(data);
  if (!IsValidFrame(frame) ||
      ((expected_width != 0 || expected_height != 0) &&
       (frame.width != expected_width || frame.height != expected_height))) {
    Fail("Frame dimensions exceed budget");
  }
  frame.encoded_bytes = data.size();
  return frame;
}

}  // namespace

void UseReferenceJpeg(std::function<std::unique_ptr<JpegBackend>()> factory) {
  ReferenceFactory() = std::move(factory);
}

std::vector<uint8_t> EncodeJpeg(const Frame& frame) {
  if (frame.width < 1 || frame.height < 1 ||
      int64_t(frame.width) * frame.height > kMaxCanvasPixels ||
      frame.pixels.size() != size_t(frame.width) * frame.height * 4) {
    Fail("Invalid JPEG source");
  }
  if (ReferenceFactory()) {
    const ReferencePool::Lease codec = ReferenceCodec();
    return CompressWithinBudget(frame.jpeg_quality, [&](int quality) {
      return (*codec)->Encode(frame, quality);
    });
  }
  const auto compressor = ObjectPool<TurboCompressor>::Shared().Take();
  const tjhandle handle = compressor->Get();
  if (!handle) Fail("JPEG initialization failed");
  return CompressWithinBudget(frame.jpeg_quality, [&](int quality) {
    return CompressAtQuality(handle, frame, quality);
  });
}

Frame DecodeJpeg(std::span<const uint8_t> data, int expected_width,
                 int expected_height) {
  CheckJpegStream(data, expected_width, expected_height);
  if (ReferenceFactory()) {
    return ReferenceDecode(data, expected_width, expected_height);
  }
  const auto lease = ObjectPool<Decompressor>::Shared().Take();
  Decompressor& decompressor = *lease;
  if (!decompressor.Ready()) Fail("JPEG initialization failed");
  int width = 0;
  int height = 0;
  if (!decompressor.ReadHeader(data, &width, &height)) {
    Fail("Malformed JPEG header");
  }
  if (!IsValidCanvasSize(width, height) ||
      ((expected_width != 0 || expected_height != 0) &&
       (width != expected_width || height != expected_height))) {
    Fail("Invalid JPEG dimensions");
  }
  Frame frame = NewFrame(width, height);
  frame.encoded_bytes = data.size();
  if (!decompressor.Decompress(frame.pixels.data())) Fail("JPEG decode failed");
  return frame;
}

}  // namespace solvanexus
