// solvanexus-inspect: decodes saved update payloads (VideoBatch, VideoPatch,
// PointerUpdate) into pictures and JSON summaries, and makes payloads from
// pictures. A payload the readers reject prints their message and exits 1.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/report.h"
#include "common/png_file.h"
#include "video/pointer_update.h"
#include "video/update_batch.h"
#include "video/update_encoder.h"
#include "video/update_patch.h"

namespace solvanexus::tools {
namespace {

// Printed to stderr with exit status 2 whenever Parse rejects the command line.
constexpr const char* kUsage =
    "usage: solvanexus-inspect batch PAYLOAD [--base BASE.png] [--seq N] "
    "--out FRAME.png\n"
    "       solvanexus-inspect patch PAYLOAD [--base BASE.png] [--seq N] "
    "--out FRAME.png\n"
    "       solvanexus-inspect pointer PAYLOAD [--out SHAPE.png]\n"
    "       solvanexus-inspect encode A.png [B.png] --out PAYLOAD "
    "[--quality Q] [--seq N] [--patch]\n";

// The parsed command line. sequence stays empty without --seq so that ExpectedSequence can take it
// from the payload, and quality defaults to 92.
struct Arguments {
  std::string command;
  std::vector<std::string> inputs;
  std::string base;
  std::string out;
  std::optional<uint32_t> sequence;
  uint32_t quality = 92;
  bool patch = false;
};

// Returns nullopt for fewer than two arguments after the program name, an unknown option, a
// quality outside 1 to 100, or input counts the command does not allow. Any argument not starting
// with -- is an input.
std::optional<Arguments> Parse(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Arguments a;
  a.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails this test and falls through to the
    // unknown-option branch, so the line is rejected.
    const bool has_value = i + 1 < argc;
    if (arg == "--base" && has_value) {
      a.base = argv[++i];
    } else if (arg == "--out" && has_value) {
      a.out = argv[++i];
    } else if (arg == "--seq" && has_value) {
      // strtoul yields 0 for non-numeric text, and the cast keeps only the low 32 bits of larger
      // values.
      a.sequence = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--quality" && has_value) {
      const int q = std::atoi(argv[++i]);
      if (q < 1 || q > 100) return std::nullopt;
      a.quality = uint32_t(q);
    } else if (arg == "--patch") {
      a.patch = true;
    } else if (arg.rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      a.inputs.push_back(arg);
    }
  }
  const size_t inputs = a.inputs.size();
  const bool reader = a.command == "batch" || a.command == "patch";
  // batch and patch need one input and --out; pointer needs one input, with --out optional; encode
  // needs one or two inputs and --out. Any other command is refused.
  if ((reader && (inputs != 1 || a.out.empty())) ||
      (a.command == "pointer" && inputs != 1) ||
      (a.command == "encode" && (inputs < 1 || inputs > 2 || a.out.empty())) ||
      (!reader && a.command != "pointer" && a.command != "encode")) {
    return std::nullopt;
  }
  return a;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open payload file: " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(reinterpret_cast<const char*>(bytes.data()),
                 std::streamsize(bytes.size())) ||
      !out.flush()) {
    throw std::runtime_error("Cannot write payload file: " + path);
  }
}

// The sequence the payload carries, so that the check passes unless --seq
// asks for another.
uint32_t ExpectedSequence(const Arguments& a,
                          const std::vector<uint8_t>& payload) {
  if (a.sequence) return *a.sequence;
  // The first four bytes are read big-endian; a payload shorter than that gives 0.
  return payload.size() >= 4 ? LoadBigEndian32(payload.data()) : 0;
}

const char* CodecName(uint32_t codec) {
  // Any codec value other than the four named constants is reported as palette.
  switch (codec) {
    case kCodecJpeg:
      return "jpeg";
    case kCodecPng:
      return "png";
    case kCodecCopy:
      return "copy";
    case kCodecFill:
      return "fill";
    default:
      return "palette";
  }
}

// Yields ,"name":value with its leading comma, so each object's first member is written by hand.
std::string Field(const char* name, int64_t value) {
  return std::string(",\"") + name + "\":" + std::to_string(value);
}

// Decodes with ReadBatch first, so a rejected payload throws before any output. It then takes the
// rectangle layout from ValidateBatch, with the same base and sequence, for the JSON. The JSON is
// printed before the PNG is written, so a save failure still exits 1 after it.
int InspectBatch(const Arguments& a) {
  const std::vector<uint8_t> payload = ReadBytes(a.inputs[0]);
  std::optional<Frame> base;
  if (!a.base.empty()) base = LoadPngFile(a.base);
  const uint32_t sequence = ExpectedSequence(a, payload);
  const Frame* previous = base ? &*base : nullptr;
  const Frame frame = ReadBatch(payload, previous, sequence);
  const BatchLayout layout = ValidateBatch(payload, previous, sequence);
  std::string json =
      "{\"type\":\"batch\"" + Field("sequence", sequence) +
      Field("width", layout.width) + Field("height", layout.height) +
      ",\"keyframe\":" + (layout.keyframe ? "true" : "false") +
      Field("bytes", int64_t(payload.size())) + ",\"rectangles\":[";
  for (size_t i = 0; i < layout.rectangles.size(); ++i) {
    const BatchRectangle& r = layout.rectangles[i];
    // The first rectangle gets no comma, and x is written inline because Field would add one.
    json += std::string(i ? "," : "") + "{\"x\":" + std::to_string(r.rect.x) +
            Field("y", r.rect.y) + Field("width", r.rect.width) +
            Field("height", r.rect.height) +
            ",\"codec\":" + JsonString(CodecName(r.codec)) +
            Field("payload_bytes", int64_t(r.payload_length));
    // Only copy rectangles carry a source position.
    if (r.codec == kCodecCopy) {
      json += Field("source_x", r.source_x) + Field("source_y", r.source_y);
    }
    json += "}";
  }
  std::puts((json + "]}").c_str());
  SavePngFile(a.out, frame);
  return 0;
}

int InspectPatch(const Arguments& a) {
  const std::vector<uint8_t> payload = ReadBytes(a.inputs[0]);
  std::optional<Frame> base;
  if (!a.base.empty()) base = LoadPngFile(a.base);
  const uint32_t sequence = ExpectedSequence(a, payload);
  const Frame frame = ReadPatch(payload, base ? &*base : nullptr, sequence);
  const PatchHeader h = ValidatePatchHeader(payload, sequence);
  // A whole-canvas patch leaves dirty empty, so the picture is the canvas; otherwise the first
  // dirty box gives its size, e.g. {16, 32, 80, 80} gives 64 by 48.
  const bool full = frame.dirty.empty();
  const BoxRect picture =
      full ? BoxRect{0, 0, h.width, h.height} : frame.dirty.front();
  std::puts(("{\"type\":\"patch\"" + Field("sequence", sequence) +
             Field("width", h.width) + Field("height", h.height) +
             Field("x", h.x) + Field("y", h.y) +
             Field("picture_width", picture.right - picture.left) +
             Field("picture_height", picture.bottom - picture.top) +
             Field("jpeg_bytes", int64_t(payload.size() - kPatchHeaderSize)) +
             ",\"full_canvas\":" + (full ? "true" : "false") + "}")
                .c_str());
  SavePngFile(a.out, frame);
  return 0;
}

bool Bit(const std::vector<uint8_t>& bits, size_t row_bytes, int row, int x) {
  // Bits run most significant first: x 10 reads bit 5 of byte 1 in that row.
  return bits[size_t(row) * row_bytes + x / 8] >> (7 - x % 8) & 1;
}

// The cursor as it would look over a mid-grey background: colour pixels
// (or black and white for a monochrome cursor); transparent where the AND
// mask keeps the background; pixels that invert the background show grey.
Frame ShapePicture(const PointerUpdate& p) {
  Frame shape = NewFrame(int(p.shape_width), int(p.shape_height));
  // Mask rows are padded to 32 bits: width 20 gives (20 + 31) / 32 * 4 = 4 bytes, and width 33
  // gives 8.
  const size_t row_bytes = (p.shape_width + 31) / 32 * 4;
  for (int y = 0; y < shape.height; ++y) {
    const int row = shape.height - 1 - y;  // Rows are stored bottom-up.
    for (int x = 0; x < shape.width; ++x) {
      uint8_t* out = shape.row(y) + size_t(x) * 4;
      const bool keep = Bit(p.mask, row_bytes, row, x);
      // Colour cursors copy their four bytes as they are.
      if (!p.colour.empty()) {
        const uint8_t* in =
            p.colour.data() + (size_t(row) * shape.width + x) * 4;
        std::copy(in, in + 4, out);
        if (keep && in[3] == 0) out[3] = 0;
        continue;
      }
      // A monochrome mask holds the AND rows and then the XOR rows, so this pixel's XOR bit lies
      // height rows further on. AND set with XOR clear leaves the pixel transparent, both set give
      // opaque grey, and AND clear gives white or black by the XOR bit.
      const bool flip = Bit(p.mask, row_bytes, row + shape.height, x);
      const uint8_t level = keep ? 0x80 : (flip ? 0xFF : 0x00);
      out[0] = out[1] = out[2] = level;
      out[3] = keep && !flip ? 0 : 0xFF;
    }
  }
  return shape;
}

// Prints the summary first; with --out, a shapeless update then throws, so the run exits 1 after
// the JSON.
int InspectPointer(const Arguments& a) {
  const PointerUpdate p = ReadPointerPayload(ReadBytes(a.inputs[0]));
  std::puts(("{\"type\":\"pointer\",\"visible\":" +
             std::string(p.visible ? "true" : "false") + ",\"shape\":" +
             (p.has_shape ? "true" : "false") + Field("x", p.x) +
             Field("y", p.y) + Field("screen_width", p.screen_width) +
             Field("screen_height", p.screen_height) +
             Field("shape_width", p.shape_width) +
             Field("shape_height", p.shape_height) +
             Field("hotspot_x", p.hotspot_x) + Field("hotspot_y", p.hotspot_y) +
             Field("mask_bytes", int64_t(p.mask.size())) +
             Field("colour_bytes", int64_t(p.colour.size())) + "}")
                .c_str());
  if (!a.out.empty()) {
    if (!p.has_shape)
      throw std::runtime_error("Pointer update carries no shape");
    SavePngFile(a.out, ShapePicture(p));
  }
  return 0;
}

int Encode(const Arguments& a) {
  // The last input is the new picture and, with two inputs, the first is the earlier one.
  auto current = std::make_shared<Frame>(LoadPngFile(a.inputs.back()));
  // The frame's quality is set too, since the writer uses the smaller of the frame's quality and
  // the requested one.
  current->jpeg_quality = a.quality;
  UpdateEncoder encoder({.batches = !a.patch, .quality = a.quality});
  if (a.inputs.size() == 2) {
    auto previous = std::make_shared<Frame>(LoadPngFile(a.inputs[0]));
    previous->jpeg_quality = a.quality;
    // Resume gets one less than --seq, or 0 without it; --seq 0 wraps to 4294967295 in this
    // unsigned subtraction.
    encoder.Resume(std::move(previous), a.sequence.value_or(1) - 1);
  } else {
    encoder.Resume(nullptr, a.sequence.value_or(1) - 1);
  }
  const EncodedUpdate update = encoder.Encode(current);
  if (update.payload.empty()) {
    throw std::runtime_error("The pictures are identical");
  }
  // Batch mode that still got a patch update is refused rather than written.
  if (!a.patch && update.kind == UpdateKind::kPatch) {
    throw std::runtime_error("Batch exceeds the packet limit; use --patch");
  }
  WriteBytes(a.out, update.payload);
  std::printf("{\"type\":\"%s\",\"keyframe\":%s,\"bytes\":%zu}\n",
              a.patch ? "patch" : "batch", update.keyframe ? "true" : "false",
              update.payload.size());
  return 0;
}

}  // namespace
}  // namespace solvanexus::tools

int main(int argc, char** argv) {
  using namespace solvanexus::tools;
  // Exit status is 2 for usage errors, 1 with the message for any exception, and otherwise the
  // command's 0. Parse has refused every command but the four, so the rest reach Encode.
  const std::optional<Arguments> args = Parse(argc, argv);
  if (!args) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    if (args->command == "batch") return InspectBatch(*args);
    if (args->command == "patch") return InspectPatch(*args);
    if (args->command == "pointer") return InspectPointer(*args);
    return Encode(*args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
