// Writes small seed inputs for the codec fuzzers, made by the encoders:
// codec_seeds DIR creates DIR/palette, DIR/jpeg, DIR/png and DIR/mszip.
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video/jpeg_codec.h"
#include "video/mszip.h"
#include "video/palette_codec.h"
#include "video/png_codec.h"

using namespace solvanexus;
using Bytes = std::vector<uint8_t>;

namespace {

// The output directory, set once in main before any Save.
std::filesystem::path root;

void Save(const std::string& target, const std::string& name,
          const Bytes& bytes) {
  // Each fuzzer target gets its own subfolder, created on first use, and each seed is written raw
  // in binary mode.
  const std::filesystem::path dir = root / target;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// `colors` colours in diagonal stripes; alpha 255 except where `alpha` says.
Frame Stripes(int width, int height, int colors, uint8_t alpha = 255) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = frame.row(y) + x * 4;
      // Dividing y by 2 shifts the stripe one column every two rows, which gives the diagonals.
      // With colors 1, every pixel has index 0.
      const int index = (x + y / 2) % colors;
      pixel[0] = uint8_t(index * 37);
      pixel[1] = uint8_t(index * 91 + y);
      pixel[2] = uint8_t(255 - index * 13);
      // Pixels where x + y is a multiple of 5 take `alpha`. For example, (2, 3) takes it and (2,
      // 2) does not.
      pixel[3] = (x + y) % 5 == 0 ? alpha : 255;
    }
  }
  return frame;
}

// The palette fuzzer's input: width (2 bytes, little-endian), height, codec,
// then the payload.
void SavePalette(const std::string& name, const Frame& region) {
  const PaletteEncoding encoding = EncodePalette(region);
  // Height is a single byte, so each region passed here must be under 256 rows high.
  Bytes input = {uint8_t(region.width), uint8_t(region.width >> 8),
                 uint8_t(region.height), uint8_t(encoding.codec)};
  input.insert(input.end(), encoding.payload.begin(), encoding.payload.end());
  Save("palette", name, input);
}

Bytes TurboJpeg(const Frame& frame, int subsampling, int flags) {
  tjhandle handle = tjInitCompress();
  unsigned char* output = nullptr;
  unsigned long size = 0;
  // Pitch 0 makes TurboJPEG take width times 4 bytes per row for the BGRX layout, and the quality
  // is fixed at 75.
  tjCompress2(handle, frame.pixels.data(), frame.width, 0, frame.height,
              TJPF_BGRX, &output, &size, subsampling, 75, flags);
  // Copied out before tjFree releases the library's buffer.
  Bytes jpeg(output, output + size);
  tjFree(output);
  tjDestroy(handle);
  return jpeg;
}

Bytes Mszip(const Bytes& data) {
  Bytes buffer;
  WriteMszipBuffer(data, buffer);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: codec_seeds DIR\n");
    return 2;
  }
  root = argv[1];

  SavePalette("fill", Stripes(7, 3, 1));
  SavePalette("bits1", Stripes(13, 5, 2));
  SavePalette("bits2", Stripes(9, 4, 3));
  SavePalette("bits4", Stripes(11, 6, 12));
  SavePalette("bits8", Stripes(20, 10, 40));
  SavePalette("compressed", Stripes(128, 16, 2));

  Frame photo = Stripes(24, 16, 200);
  photo.jpeg_quality = 75;
  Save("jpeg", "baseline420", EncodeJpeg(photo));
  Save("jpeg", "progressive444",
       TurboJpeg(photo, TJSAMP_444, TJFLAG_PROGRESSIVE));
  Save("jpeg", "gray", TurboJpeg(Stripes(17, 9, 5), TJSAMP_GRAY, 0));

  Save("png", "opaque", EncodePng(Stripes(12, 8, 200)));
  Save("png", "alpha", EncodePng(Stripes(9, 7, 6, 100)));

  Bytes text;
  // Repeats the 12-character pattern until there are 40000 bytes; for example, byte 13 is 'b'
  // because 13 % 12 = 1.
  for (int i = 0; text.size() < 40000; ++i) {
    text.push_back(uint8_t("abcabd efgh "[i % 12]));
  }
  // Uses only the first 300 bytes, whereas the two_blocks seed uses all 40000.
  Save("mszip", "one_block", Mszip(Bytes(text.begin(), text.begin() + 300)));
  Save("mszip", "two_blocks", Mszip(text));
  Bytes noise(200);
  uint32_t state = 1;
  // Takes the bits from 16 upward of each step of a linear congruential generator started at 1.
  // The bytes look random but are the same on every run.
  for (uint8_t& byte : noise)
    byte = uint8_t((state = state * 1103515245 + 12345) >> 16);
  Save("mszip", "stored", Mszip(noise));
  return 0;
}
