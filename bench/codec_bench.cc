// codec-bench: measures the screen-update pipeline on synthetic desktop
// workloads (default) or on a sequence of real screenshots (--images).
// Prints one JSON object per line.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/report.h"
#include "common/png_file.h"
#include "desktop_scene.h"
#include "update_pipeline.h"
#include "video/encode_workers.h"

namespace solvanexus::bench {
namespace {

// Printed to stderr whenever ParseOptions rejects the command line, after which main exits with
// status 2. The N of --move is the 1-based position of the image the move belongs to.
constexpr const char* kUsage =
    "usage: codec-bench [--size WxH] [--reps N] [--workload NAME] "
    "[--threads N] [--rects]\n"
    "       codec-bench --images A.png [B.png ...] [--quality Q] [--no-copy]\n"
    "                   [--move N:LEFT,TOP,RIGHT,BOTTOM,SRC_X,SRC_Y]... "
    "[--rects]\n";

// The synthetic workloads read width, height, reps, only, threads and rects, and take their
// quality from StreamingQuality. The image mode reads images, quality, copies, moves, threads and
// rects instead.
struct Options {
  int width = 1920;
  int height = 1080;
  int reps = 9;
  uint32_t quality = 92;
  // --threads replaces this default and accepts only 1 to 16.
  int threads = DefaultEncodeThreads();
  bool copies = true;
  bool rects = false;  // Prints every rectangle of every update.
  std::string only;    // Runs just this workload when set.
  std::vector<std::string> images;
  // Move candidates reported with the image of the same index.
  std::vector<std::vector<MoveCandidate>> moves;
};

// Takes the vector by value, so sorting leaves the caller's series untouched. An empty series
// gives 0, and an even count averages the two middle values: {1, 3, 5, 7} gives (3 + 5) / 2 = 4.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Formats with a fixed number of decimals, for example Number(12.3456, 2) gives "12.35". Byte
// counts use 0 decimals.
std::string Number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Names a codec number by its position in the table. Slot 0 and any value of 6 or more print "?",
// so an unexpected codec cannot index past the array.
const char* CodecName(uint32_t codec) {
  static constexpr const char* kNames[] = {"?",    "jpeg", "png",
                                           "copy", "fill", "palette"};
  return codec < std::size(kNames) ? kNames[codec] : "?";
}

// One line per rectangle of a batch, for finding where the bytes go.
void PrintRects(const BatchLayout& layout) {
  // The bytes figure adds the fixed descriptor size to the payload, so it is what this rectangle
  // adds to the batch. Only copy rectangles carry a source position.
  for (const BatchRectangle& r : layout.rectangles) {
    std::string line =
        "{\"rect\":[" + std::to_string(r.rect.x) + "," +
        std::to_string(r.rect.y) + "," + std::to_string(r.rect.width) + "," +
        std::to_string(r.rect.height) +
        "],\"codec\":" + JsonString(CodecName(r.codec)) +
        ",\"bytes\":" + std::to_string(kBatchDescriptorSize + r.payload_length);
    if (r.codec == kCodecCopy) {
      line += ",\"source\":[" + std::to_string(r.source_x) + "," +
              std::to_string(r.source_y) + "]";
    }
    std::puts((line + "}").c_str());
  }
}

// Collects the results of the repetitions of one workload.
struct Summary {
  // With print_rects set, Add also prints every rectangle of each result as it arrives.
  explicit Summary(bool print_rects) : print_rects(print_rects) {}

  bool print_rects;
  // Add fills one entry per repetition. bytes_without_copy is filled by the caller, and only by
  // the scroll and window_drag workloads.
  std::vector<double> encode_ms, decode_ms, bytes, psnr, bytes_without_copy;
  // Starts true and stays true only while every added result is exact, so an empty summary reports
  // exact.
  bool exact = true;
  // A running total over all repetitions, not a median.
  uint64_t frame_allocations = 0;

  void Add(const UpdatePipeline::Result& r) {
    if (print_rects) PrintRects(r.layout);
    frame_allocations += r.frame_allocations;
    encode_ms.push_back(r.encode_ms);
    decode_ms.push_back(r.decode_ms);
    bytes.push_back(double(r.bytes));
    psnr.push_back(r.psnr);
    exact = exact && r.exact;
  }

  // Every series is reported as its median. The returned object always ends with '}', and
  // RunImages pops that brace to append its own fields.
  std::string Json(const char* workload, int width, int height,
                   int threads) const {
    std::string line = "{\"workload\":" + JsonString(workload) +
                       ",\"width\":" + std::to_string(width) +
                       ",\"height\":" + std::to_string(height) +
                       ",\"threads\":" + std::to_string(threads) +
                       ",\"encode_ms\":" + Number(Median(encode_ms), 3) +
                       ",\"decode_ms\":" + Number(Median(decode_ms), 3) +
                       ",\"bytes\":" + Number(Median(bytes), 0);
    // Omitted when empty, so only workloads that measured the no-copy size report it.
    if (!bytes_without_copy.empty()) {
      line +=
          ",\"bytes_without_copy\":" + Number(Median(bytes_without_copy), 0);
    }
    return line +
           ",\"frame_allocations\":" + std::to_string(frame_allocations) +
           ",\"exact\":" + (exact ? "true" : "false") +
           ",\"psnr\":" + Number(Median(psnr), 2) + "}";
  }
};

// An empty --workload runs every workload. A name that matches none runs nothing and prints
// nothing.
bool Selected(const Options& options, const char* workload) {
  return options.only.empty() || options.only == workload;
}

// Turns origin and size into edges with an exclusive right and bottom: {10, 20, 30, 40} becomes
// {10, 20, 40, 60}.
BoxRect Box(const TileRect& r) {
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// The lossy quality a fast link gets under the high preset.
uint32_t StreamingQuality(int width, int height) {
  // The result is capped at 92, the same value as the image mode's default quality.
  return std::min<uint32_t>(92,
                            ChooseQuality(true, int64_t(width) * height, 0));
}

// Each workload builds its own pipeline, so no encoder state carries from one workload into the
// next.
void RunSynthetic(const Options& options) {
  const int width = options.width, height = options.height;
  const uint32_t quality = StreamingQuality(width, height);
  const Scene desktop = DefaultScene(width, height);

  if (Selected(options, "desktop_keyframe")) {  // Whole desktop as a keyframe.
    const Frame frame = Render(desktop);
    // Every repetition sends the same frame as a keyframe, so each one encodes the whole desktop.
    UpdatePipeline pipeline(true, quality, options.threads);
    Summary s(options.rects);
    for (int i = 0; i < options.reps; ++i)
      s.Add(pipeline.Send(frame, {}, true));
    std::puts(
        s.Json("desktop_keyframe", width, height, options.threads).c_str());
  }
  if (Selected(options,
               "typing")) {  // A few glyphs appear on one line at each capture.
    Scene scene = desktop;
    // A typed value of 0 makes the typing line start empty. DrawDocument overrides that line only
    // while typed is 0 or more.
    scene.windows.back().typed = 0;
    UpdatePipeline pipeline(true, quality, options.threads);
    // This first keyframe sets the pipeline's starting state. Its result is not added, so the
    // repetitions measure only the changes.
    pipeline.Send(Render(scene), {}, true);
    Summary s(options.rects);
    for (int i = 0; i < options.reps; ++i) {
      scene.windows.back().typed += 2;
      // This overload hands the painting callback a Frame to render into instead of taking a
      // finished one. The frame_allocations total shows how many frames the repetitions allocated.
      s.Add(pipeline.Send(
          width, height, [&](Frame& frame) { Render(scene, frame); }, {},
          false));
    }
    std::puts(s.Json("typing", width, height, options.threads).c_str());
  }
  if (Selected(options, "scroll")) {  // The front document scrolls by 1 to 40
                                      // rows per capture.
    Scene scene = desktop;
    UpdatePipeline pipeline(true, quality, options.threads);
    pipeline.Send(Render(scene), {}, true);
    Summary s(options.rects);
    // The steps repeat every 9 repetitions and the scroll offset keeps growing, so after 9
    // repetitions the document has moved 172 rows.
    const int steps[] = {1, 3, 7, 12, 18, 24, 31, 36, 40};
    for (int i = 0; i < options.reps; ++i) {
      scene.windows.back().scroll += steps[i % 9];
      const Frame frame = Render(scene);
      s.bytes_without_copy.push_back(
          double(pipeline.BytesWithoutCopies(frame)));
      s.Add(pipeline.Send(frame, {}, false));
    }
    std::puts(s.Json("scroll", width, height, options.threads).c_str());
  }
  if (Selected(options,
               "window_drag")) {  // A window dragged across the desktop; the
                                  // capture reports its move.
    Scene scene = desktop;
    // The dragged window is 2/5 of the screen in each direction, but at least 64 pixels. At 1920 x
    // 1080 it is 768 x 432 at (96, 108).
    SceneWindow dragged{SceneWindow::Kind::kDocument,
                        {width / 20, height / 10, std::max(64, width * 2 / 5),
                         std::max(64, height * 2 / 5)},
                        9};
    scene.windows.push_back(dragged);
    UpdatePipeline pipeline(true, quality, options.threads);
    pipeline.Send(Render(scene), {}, true);
    Summary s(options.rects);
    for (int i = 0; i < options.reps; ++i) {
      TileRect& r = scene.windows.back().rect;
      const TileRect before = r;
      // Each repetition moves the window 24 right and 12 down, clamped to stay on screen and above
      // the 40-row taskbar. At 1080 rows, y stops at 608 after 42 steps; after that, repetitions
      // send an unchanged frame.
      r.x = std::min(r.x + 24, width - r.width);
      r.y = std::min(r.y + 12, height - 40 - r.height);
      // The destination is the window's new box and the source is its old top-left corner, which
      // is the form a capture reports a move in.
      const MoveCandidate move{Box(r), before.x, before.y};
      const Frame frame = Render(scene);
      s.bytes_without_copy.push_back(
          double(pipeline.BytesWithoutCopies(frame)));
      s.Add(pipeline.Send(frame, {&move, 1}, false));
    }
    std::puts(s.Json("window_drag", width, height, options.threads).c_str());
  }
  if (Selected(options,
               "video")) {  // A 960 x 540 video plays inside a static desktop.
    Scene scene = desktop;
    // The window adds 2 columns for the side borders and 31 rows for the title and bottom border,
    // matching ContentRect. At 1920 x 1080 it is 962 x 571 at (479, 254).
    const int video_w = std::min(960, width - 2);
    const int video_h = std::min(540, height - 31);
    scene.windows.push_back(
        {SceneWindow::Kind::kVideo,
         {(width - video_w - 2) / 2, (height - video_h - 31) / 2, video_w + 2,
          video_h + 31},
         12});
    UpdatePipeline pipeline(true, quality, options.threads);
    pipeline.Send(Render(scene), {}, true);
    Summary s(options.rects);
    for (int i = 0; i < options.reps; ++i) {
      // Advancing the frame number repaints the whole video area, so each repetition changes a 960
      // x 540 region.
      ++scene.windows.back().video_frame;
      s.Add(pipeline.Send(Render(scene), {}, false));
    }
    std::puts(s.Json("video", width, height, options.threads).c_str());
  }
  if (Selected(options,
               "noise")) {  // Full-screen noise, each capture a new keyframe.
    UpdatePipeline pipeline(true, quality, options.threads);
    Frame frame = Render(desktop);
    Summary s(options.rects);
    for (int i = 0; i < options.reps; ++i) {
      // The seed i + 1 differs at every repetition, so every pixel changes each time and the frame
      // is sent as a keyframe.
      PaintNoise(frame, {0, 0, width, height}, uint32_t(i + 1));
      s.Add(pipeline.Send(frame, {}, true));
    }
    std::puts(s.Json("noise", width, height, options.threads).c_str());
  }
}

// One pipeline serves every image, and each is sent with the keyframe flag false, so image i is
// encoded against the state the send of image i - 1 left.
void RunImages(const Options& options) {
  UpdatePipeline pipeline(options.copies, options.quality, options.threads);
  Frame previous;
  for (size_t i = 0; i < options.images.size(); ++i) {
    const std::string& file = options.images[i];
    Frame frame = tools::LoadPngFile(file);
    if (i > 0) tools::ApplyOverlay(frame, previous);
    // The --quality value replaces whatever quality the loaded frame carried.
    frame.jpeg_quality = options.quality;
    // moves[i] holds the --move entries with N = i + 1. Images past the highest N given get an
    // empty span.
    const std::span<const MoveCandidate> moves =
        i < options.moves.size() ? options.moves[i]
                                 : std::span<const MoveCandidate>();
    const UpdatePipeline::Result r = pipeline.Send(frame, moves, false);
    previous = frame;
    // Six counters indexed directly by codec number, the same range CodecName's table covers.
    int counts[6] = {};
    for (const BatchRectangle& rect : r.layout.rectangles) ++counts[rect.codec];
    Summary s(options.rects);
    s.Add(r);
    std::string line =
        s.Json("image", frame.width, frame.height, options.threads);
    // Drops the closing '}' from the summary so the per-image fields can follow inside the same
    // object.
    line.pop_back();
    line += ",\"file\":" + JsonString(file) +
            ",\"regions\":" + std::to_string(r.layout.rectangles.size()) +
            ",\"fill\":" + std::to_string(counts[kCodecFill]) +
            ",\"copy\":" + std::to_string(counts[kCodecCopy]) +
            ",\"palette\":" + std::to_string(counts[kCodecPalette]) +
            ",\"png\":" + std::to_string(counts[kCodecPng]) +
            ",\"jpeg\":" + std::to_string(counts[kCodecJpeg]) + "}";
    std::puts(line.c_str());
  }
}

// Returns false for an unknown argument, a bad value, or a value flag with nothing after it, since
// has_value then fails and the flag falls through to the final else. Flags that take a value
// consume it with ++i.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--size" && has_value) {
      // The size must parse as exactly two numbers, pass IsValidCanvasSize and be at least 64 in
      // each direction. "800x" fails the count check.
      if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 ||
          !IsValidCanvasSize(o.width, o.height) || o.width < 64 ||
          o.height < 64) {
        return false;
      }
    } else if (arg == "--reps" && has_value) {
      // atoi returns 0 for text that is not a number, so "--reps abc" is rejected by the check
      // below.
      o.reps = std::atoi(argv[++i]);
      if (o.reps < 1) return false;
    } else if (arg == "--threads" && has_value) {
      o.threads = std::atoi(argv[++i]);
      if (o.threads < 1 || o.threads > 16) return false;
    } else if (arg == "--workload" && has_value) {
      o.only = argv[++i];
    } else if (arg == "--quality" && has_value) {
      const int q = std::atoi(argv[++i]);
      if (q < 1 || q > 100) return false;
      o.quality = uint32_t(q);
    } else if (arg == "--rects") {
      o.rects = true;
    } else if (arg == "--no-copy") {
      o.copies = false;
    } else if (arg == "--move" && has_value) {
      // The format is N:LEFT,TOP,RIGHT,BOTTOM,SRC_X,SRC_Y with N from 1 to 64. For example,
      // "2:0,100,800,600,0,120" appends one candidate to moves[1]. Repeating an N adds more
      // candidates to the same image.
      unsigned index = 0;
      MoveCandidate m;
      BoxRect& d = m.destination;
      if (std::sscanf(argv[++i], "%u:%d,%d,%d,%d,%d,%d", &index, &d.left,
                      &d.top, &d.right, &d.bottom, &m.source_x,
                      &m.source_y) != 7 ||
          index < 1 || index > 64) {
        return false;
      }
      // resize only ever grows the list here, so candidates added for other images are kept.
      if (o.moves.size() < index) o.moves.resize(index);
      o.moves[index - 1].push_back(m);
    } else if (arg == "--images") {
      // Takes every following argument up to the next one starting with "--". At least one file is
      // required, and a repeated --images appends to the list.
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        o.images.push_back(argv[++i]);
      }
      if (o.images.empty()) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace solvanexus::bench

// Exit status is 2 for a bad command line, 1 if a run throws and 0 otherwise. Naming any --images
// switches from the synthetic workloads to the image mode.
int main(int argc, char** argv) {
  using namespace solvanexus::bench;
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    if (options.images.empty()) {
      RunSynthetic(options);
    } else {
      RunImages(options);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "codec-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
