/*
 * Exercises the JPEG encoder and decoder through a shared round-trip harness: kJpeg pairs
 * EncodeJpeg with DecodeJpeg so ExpectRoundTrip can encode a frame, decode it and compare the
 * result with the source. Streams written directly through libjpeg, either progressive with a
 * chosen scan count or arithmetic-coded, probe the decoder's scan limit and its header check. A
 * table of hand-made byte streams walks each structural rejection by its message. The
 * ReferenceJpegTest fixture installs the reference platform codec with UseReferenceJpeg when it is
 * built and clears it with nullptr when it is destroyed, so those tests run on that path.
 */
#include "video/jpeg_codec.h"

#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <string>

#include "common/psnr.h"
#include "platform/image_codec.h"
#include "support/codec_harness.h"
#include "support/errors.h"

namespace solvanexus {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::ExpectRoundTrip;
using testing::FromHex;

// The lambda adapts DecodeJpeg to the harness's decode signature and passes the expected width and
// height through unchanged.
const testing::Codec kJpeg = {
    EncodeJpeg, [](std::span<const uint8_t> data, int width, int height) {
      return DecodeJpeg(data, width, height);
    }};

// The frame is taken by value, so only this copy gets the new quality and the caller's frame keeps
// its own jpeg_quality.
Bytes EncodeAt(Frame frame, uint32_t quality) {
  frame.jpeg_quality = quality;
  return EncodeJpeg(frame);
}

// Offset of the first marker `marker` (the byte after FF) in a stream.
size_t FindMarker(const Bytes& jpeg, uint8_t marker) {
  // Starting at 2 steps past the start-of-image pair, and stopping one short of the end keeps
  // jpeg[i + 1] in range.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  }
  // On a miss the test is marked failed but goes on, and the returned 0 makes any later insertion
  // land at the very start of the stream.
  ADD_FAILURE() << "marker not found";
  return 0;
}

// A JPEG written through the libjpeg API: progressive with `scans` scans
// (one DC scan, the luma AC band split into scans - 3 parts, one AC scan per
// chroma component), or arithmetic-coded baseline when `scans` is 0.
Bytes LibjpegStream(const Frame& frame, int scans) {
  // Value-initialised so the fields libjpeg is not told about start at zero.
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager is installed before jpeg_create_compress. libjpeg's standard error exit ends
  // the process on a fatal error instead of throwing.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* output = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates and grows its own buffer and reports it through output and size once
  // compression finishes; that buffer is released with free below.
  jpeg_mem_dest(&info, &output, &size);
  info.image_width = frame.width;
  info.image_height = frame.height;
  info.input_components = 4;
  // Four input components in BGRX order match the frame's 4 bytes per pixel, and libjpeg ignores
  // the X byte.
  info.in_color_space = JCS_EXT_BGRX;
  // jpeg_set_defaults derives its colour-space and component settings from in_color_space, so it
  // must come after that field is set.
  jpeg_set_defaults(&info);
  std::vector<jpeg_scan_info> script;
  if (scans == 0) {
    info.arith_code = TRUE;
  } else {
    // The first scan is DC only (start and end coefficient both 0, no successive approximation)
    // and interleaves all three components.
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    // The scan total is 1 DC scan plus bands luma scans plus 2 chroma scans. For scans = 64, bands
    // = 61 and the total is 64; for scans = 65 it is 65.
    const int bands = scans - 3;
    for (int band = 0; band < bands; ++band) {
      // Integer division splits coefficients 1 to 63 into contiguous bands, because each band's
      // first coefficient is the previous band's last plus one. For bands = 61, band 0 covers 1 to
      // 1, band 59 covers 61 to 61 and band 60 covers 62 to 63.
      const int first = 1 + band * 63 / bands;
      const int last = (band + 1) * 63 / bands;
      script.push_back({1, {0}, first, last, 0, 0});
    }
    // Each chroma component gets its whole AC range 1 to 63 in a single scan of its own, since
    // progressive AC scans carry one component.
    script.push_back({1, {1}, 1, 63, 0, 0});
    script.push_back({1, {2}, 1, 63, 0, 0});
    // libjpeg keeps only this pointer, so script must outlive jpeg_finish_compress.
    info.scan_info = script.data();
    info.num_scans = int(script.size());
  }
  jpeg_start_compress(&info, TRUE);
  // Rows are fed one per call, and next_scanline advances by the rows libjpeg accepted.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(frame.row(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied out before the buffer libjpeg allocated is freed.
  Bytes jpeg(output, output + size);
  free(output);
  return jpeg;
}

// Counts every FF followed by `marker`, starting at offset 0. Byte stuffing puts 00 after any FF
// inside entropy data, so nonzero markers are counted only where they really occur.
int CountMarkers(const Bytes& jpeg, uint8_t marker) {
  int count = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    count += jpeg[i] == 0xFF && jpeg[i + 1] == marker;
  }
  return count;
}

TEST(JpegCodecTest, RoundTripsAtEachPresetQuality) {
  // Each preset is written onto the frame so ExpectRoundTrip encodes at that quality, with 32
  // passed as the harness bound.
  for (const uint32_t quality : {92u, 80u, 60u}) {
    SCOPED_TRACE(quality);
    Frame photo = testing::PhotoFrame(256, 128, quality);
    photo.jpeg_quality = quality;
    const Bytes jpeg = ExpectRoundTrip(kJpeg, photo, 32);
    // The decoded frame's encoded_bytes must report the length of the whole stream.
    EXPECT_EQ(DecodeJpeg(jpeg).encoded_bytes, jpeg.size());
  }
}

TEST(JpegCodecTest, OddSizesRoundTrip) {
  // Few pixels carry much detail here, so 4:2:0 costs more than usual.
  for (const auto& [width, height] : {std::pair{1, 1}, {17, 3}, {511, 127}}) {
    // A width or height that is not a multiple of the block size leaves partial blocks at the
    // edges. 1 x 1 is the smallest case, and the bound is lowered to 20.
    ExpectRoundTrip(kJpeg, testing::PhotoFrame(width, height), 20);
  }
}

TEST(JpegCodecTest, HighPresetKeepsSmallTextCloser) {
  const Frame text = testing::TextFrame(256, 64, 6);
  // Small text is compared at both presets by PSNR, where higher means closer. The 92 preset must
  // exceed the 60 preset by more than 3.
  const double high = tools::Psnr(DecodeJpeg(EncodeAt(text, 92)), text);
  const double speed = tools::Psnr(DecodeJpeg(EncodeAt(text, 60)), text);
  EXPECT_GT(high, speed + 3);
}

TEST(JpegCodecTest, EncoderRejectsBadSourcesAndQualities) {
  Frame short_buffer = testing::SolidFrame(8, 8);
  // One byte short of width x height x 4.
  short_buffer.pixels.resize(8 * 8 * 4 - 1);
  Frame empty = testing::SolidFrame(1, 1);
  empty.width = 0;
  empty.pixels.clear();
  for (const Frame& source :
       {short_buffer, empty, testing::SolidFrame(2881, 2880)}) {
    EXPECT_EQ(ErrorOf([&] { EncodeJpeg(source); }), "Invalid JPEG source");
  }
  for (const uint32_t quality : {0u, 101u}) {
    EXPECT_EQ(ErrorOf([&] { EncodeAt(testing::SolidFrame(8, 8), quality); }),
              "Invalid JPEG quality");
  }
}

TEST(JpegCodecTest, Noise4kFallsBackToQuality80UnderTheBudget) {
  const Frame noise = testing::NoiseFrame(3840, 2160);
  // Random noise compresses poorly. A request for quality 92 must come out byte for byte as
  // quality 80 and still stay under kJpegOutputLimit.
  const Bytes jpeg = EncodeAt(noise, 92);
  EXPECT_LT(jpeg.size(), kJpegOutputLimit);
  EXPECT_EQ(jpeg, EncodeAt(noise, 80));
  const Frame decoded = DecodeJpeg(jpeg);
  EXPECT_EQ(decoded.width, 3840);
  EXPECT_EQ(decoded.height, 2160);
}

TEST(JpegCodecTest, LargestSquareCanvasDecodes) {
  const Bytes jpeg = EncodeAt(testing::SolidFrame(2880, 2880), 92);
  const Frame decoded = DecodeJpeg(jpeg, 2880, 2880);
  // JPEG stores no fourth channel, yet the decoded frame's top byte of the last pixel must be 255.
  EXPECT_EQ(testing::GetPixel(decoded, 2879, 2879) >> 24, 255u);
}

TEST(JpegCodecTest, StructureIsCheckedBeforeDecoding) {
  Bytes oversized = FromHex("ffd8ffe0");
  // A valid-looking prefix padded to one byte past kJpegInputLimit must be rejected on size alone,
  // with the same message as streams that are not JPEG at all.
  oversized.resize(kJpegInputLimit + 1);
  const struct {
    const char* name;
    Bytes data;
    int width, height;
    const char* message;
  } cases[] = {
      {"three bytes", FromHex("ffd8ff"), 0, 0, "Invalid JPEG frame"},
      {"not a JPEG", FromHex("89504e470d0a1a0a"), 0, 0, "Invalid JPEG frame"},
      {"oversized", oversized, 0, 0, "Invalid JPEG frame"},
      {"short tail", FromHex("ffd8ffe000"), 0, 0, "Unsupported JPEG frame"},
      {"no marker", FromHex("ffd800e00010"), 0, 0, "Invalid JPEG marker"},
      {"only fill", FromHex("ffd8ffffffff"), 0, 0, "Truncated JPEG marker"},
      {"no length", FromHex("ffd8ffffffe000"), 0, 0, "Truncated JPEG length"},
      {"scan first", FromHex("ffd8ffda000800"), 0, 0,
       "JPEG dimensions missing"},
      {"end first", FromHex("ffd8ffd90000"), 0, 0, "JPEG dimensions missing"},
      {"lossless frame", FromHex("ffd8ffc30008080010001001ffda0008"), 0, 0,
       "JPEG dimensions missing"},
      {"length 1", FromHex("ffd8ffe000010000"), 0, 0, "Invalid JPEG segment"},
      {"length past end", FromHex("ffd8ffe000100000"), 0, 0,
       "Invalid JPEG segment"},
      {"short SOF", FromHex("ffd8ffc000070800100010"), 0, 0,
       "Invalid JPEG SOF"},
      {"4000 x 100", FromHex("ffd8ffc000080800640fa001"), 0, 0,
       "JPEG dimensions exceed budget"},
      {"zero height", FromHex("ffd8ffc1000808000000100100"), 0, 0,
       "JPEG dimensions exceed budget"},
      {"3840 x 2161", FromHex("ffd8ffc200080808710f0001"), 0, 0,
       "JPEG dimensions exceed budget"},
      {"fill before SOF", FromHex("ffd8ffffffc0000808006400006401"), 0, 0,
       "JPEG dimensions exceed budget"},
      {"region mismatch", FromHex("ffd8ffc0000808001000100100"), 16, 8,
       "JPEG region dimensions mismatch"},
      // Past the check, the decoder itself rejects the truncated header.
      {"skipped segment", FromHex("ffd8ffe000040000ffc0000808001000100100"), 16,
       16, "Malformed JPEG header"},
  };
  // Each stream must fail with its own message, which shows the check that caught it. Only the
  // region cases pass a real width and height. The last case gets past the structural check and
  // fails inside the decoder with a different message.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { DecodeJpeg(c.data, c.width, c.height); }),
              c.message)
        << c.name;
  }
}

TEST(JpegCodecTest, ArithmeticCodedStreamHasNoCheckedFrameHeader) {
  const Bytes jpeg = LibjpegStream(testing::PhotoFrame(32, 32), 0);
  // ASSERT first that libjpeg really wrote one arithmetic frame header, so the error below comes
  // from that header kind and not from a misbuilt stream.
  ASSERT_EQ(CountMarkers(jpeg, 0xC9), 1);
  EXPECT_EQ(ErrorOf([&] { DecodeJpeg(jpeg); }), "JPEG dimensions missing");
}

TEST(JpegCodecTest, ProgressiveStreamsAreLimitedTo64Scans) {
  const Frame photo = testing::PhotoFrame(64, 64);
  const Bytes at_limit = LibjpegStream(photo, 64);
  const Bytes over_limit = LibjpegStream(photo, 65);
  // Counting start-of-scan markers confirms the script produced exactly 64 and 65 scans before
  // either stream is decoded.
  ASSERT_EQ(CountMarkers(at_limit, 0xDA), 64);
  ASSERT_EQ(CountMarkers(over_limit, 0xDA), 65);
  // At 64 scans the stream still decodes close to the source.
  EXPECT_GT(tools::Psnr(DecodeJpeg(at_limit, 64, 64), photo), 30);
  // At 65 scans the structural check passes and the decoder itself fails.
  EXPECT_EQ(ErrorOf([&] { DecodeJpeg(over_limit); }), "JPEG decode failed");
}

TEST(JpegCodecTest, CorruptStreamsFailOnTheFirstWarning) {
  const Bytes jpeg = EncodeAt(testing::PhotoFrame(64, 64), 80);
  // Two stray bytes before the start of scan: libjpeg warns and goes on.
  Bytes stray = jpeg;
  // 00 00 is inserted just before the first start-of-scan marker. libjpeg only warns about this,
  // and the decoder must turn that warning into an error.
  stray.insert(stray.begin() + FindMarker(jpeg, 0xDA), {0x00, 0x00});
  EXPECT_EQ(ErrorOf([&] { DecodeJpeg(stray); }), "Malformed JPEG header");
  // Entropy data cut short: libjpeg would pad it and warn.
  const Bytes cut(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3);
  EXPECT_EQ(ErrorOf([&] { DecodeJpeg(cut); }), "JPEG decode failed");
  // The thread's decoder is usable again right after.
  EXPECT_EQ(DecodeJpeg(jpeg, 64, 64).width, 64);
}

TEST(JpegCodecTest, ThreadsKeepTheirOwnCodecs) {
  // Frame i on thread t is 96 + t pixels wide, so each thread encodes frames of a different width.
  testing::ExpectRoundTripsOnFourThreads(
      kJpeg, 10,
      [](int t, int i) { return testing::PhotoFrame(96 + t, 40, i); }, 30);
}

}  // namespace
}  // namespace solvanexus

namespace solvanexus {
namespace {

// Switches the reference path on for one test.
class ReferenceJpegTest : public ::testing::Test {
 protected:
  // Only the constructor and destructor of this fixture switch the path, so the reference codec
  // covers exactly one test body.
  ReferenceJpegTest() { UseReferenceJpeg(CreateReferenceJpeg); }
  ~ReferenceJpegTest() override { UseReferenceJpeg(nullptr); }
};

TEST_F(ReferenceJpegTest, PlatformStreamsRoundTripAndInteroperate) {
  Frame photo = testing::PhotoFrame(320, 200);
  photo.jpeg_quality = 80;
  // This stream comes from the reference path the fixture installed.
  const Bytes reference = ExpectRoundTrip(kJpeg, photo, 30);
  EXPECT_EQ(DecodeJpeg(reference).encoded_bytes, reference.size());
  // Both libraries read each other's streams.
  const Bytes turbo = [&] {
    // The codec is switched back to the default path inside the lambda. It is reinstalled before
    // the lambda returns, so the later checks and the fixture's destructor still see the reference
    // path.
    UseReferenceJpeg(nullptr);
    Bytes bytes = EncodeJpeg(photo);
    // The default path decodes the reference stream.
    EXPECT_GT(tools::Psnr(DecodeJpeg(reference, 320, 200), photo), 30);
    UseReferenceJpeg(CreateReferenceJpeg);
    return bytes;
  }();
  // The reference path decodes the default path's stream.
  EXPECT_GT(tools::Psnr(DecodeJpeg(turbo, 320, 200), photo), 30);
}

TEST_F(ReferenceJpegTest, StreamsAreCheckedBeforeThePlatformDecodes) {
  Frame photo = testing::PhotoFrame(64, 48);
  const Bytes jpeg = EncodeJpeg(photo);
  // A 64 x 48 stream requested as 64 x 40 fails the region check with the same message as on the
  // default path.
  EXPECT_EQ(ErrorOf([&] { DecodeJpeg(jpeg, 64, 40); }),
            "JPEG region dimensions mismatch");
  Bytes not_jpeg = jpeg;
  // Zeroing the first byte breaks the start-of-image signature.
  not_jpeg[0] = 0;
  EXPECT_EQ(ErrorOf([&] { DecodeJpeg(not_jpeg); }), "Invalid JPEG frame");
  // Dropping one byte leaves the source buffer one byte short of width x height x 4.
  photo.pixels.pop_back();
  EXPECT_EQ(ErrorOf([&] { EncodeJpeg(photo); }), "Invalid JPEG source");
}

}  // namespace
}  // namespace solvanexus
