#ifndef SOLVANEXUS_VIDEO_REGION_PLANNER_H_
#define SOLVANEXUS_VIDEO_REGION_PLANNER_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "video/frame.h"

namespace solvanexus {

// Largest number of regions in one plan (and rectangles in one batch).
inline constexpr int kMaxPlannedRegions = 576;
// Largest region: four tiles of one tile row.
inline constexpr int kMaxRegionWidth = 512;
inline constexpr int kMaxRegionHeight = 128;

// The user's quality preset; read at every capture.
enum class QualityPreset { kHigh = 0, kBalanced = 1, kSpeed = 2 };

struct QualityPresetInfo {
  std::string_view label;
  int largest_side;       // Largest capture side in pixels.
  uint32_t jpeg_quality;  // Becomes Frame::jpeg_quality of each capture.
};

const QualityPresetInfo& PresetInfo(QualityPreset preset);

struct CaptureDimensions {
  int width = 0;
  int height = 0;
  friend bool operator==(const CaptureDimensions&,
                         const CaptureDimensions&) = default;
};

// Capture size for a screen of the given size: scaled down (never up) so the
// larger side fits the preset and the area fits the canvas limit.
CaptureDimensions CaptureSize(int screen_width, int screen_height,
                              QualityPreset preset);

// JPEG quality for a picture of `area` pixels given the smoothed
// acknowledgement time; 100 when adaptive quality does not apply. Callers
// cap it with the frame's own jpeg_quality.
uint32_t ChooseQuality(bool adaptive, int64_t area, uint32_t smoothed_ack_ms);

// One entry of a region plan. A copy takes its pixels from the previous
// frame at (source_x, source_y); otherwise the region is coded losslessly
// (PNG, palette or fill) or as JPEG.
struct PlannedRegion {
  TileRect rect;
  bool lossless = false;
  bool copy = false;
  int32_t source_x = 0;
  int32_t source_y = 0;
  friend bool operator==(const PlannedRegion&, const PlannedRegion&) = default;
};

// The pixels now in `destination` were at (source_x, source_y) in the
// previous frame. Reported by the capture or found by scroll detection;
// always verified against the pixels before use.
struct MoveCandidate {
  BoxRect destination;
  int32_t source_x = 0;
  int32_t source_y = 0;
};

// Vertical scroll offset in rows (previous row y + d is now row y), or 0.
// Both frames must be valid; frames of different sizes give 0.
int DetectScroll(const Frame& current, const Frame& previous,
                 std::span<const TileRect> damage);

// True when `rect` (inside `frame`) has at most 256 distinct colours,
// alpha ignored.
bool IsLosslessCandidate(const Frame& frame, const TileRect& rect);

// True when at least two thirds of the pixels of `rect` (inside `frame`)
// equal their left neighbour, alpha ignored: text, icons and window chrome
// do, photographs and video do not.
bool IsMostlyFlat(const Frame& frame, const TileRect& rect);

// Plans how each damage rectangle travels and joins neighbours of the same
// kind along a row. A rectangle that a candidate (a capture move or the
// detected scroll) covers whole and whose pixels match is one copy; one that
// a candidate covers in part is split: its row bands that match travel as
// copies, its other changed pixels are planned again with the later
// candidates and otherwise coded. Coded regions are lossless when
// IsLosslessCandidate or IsMostlyFlat holds, else JPEG. When a candidate
// applies, regions of one kind that the tile grid cut apart (copies of one
// offset whose box matches the source by pixels, coded pieces of one newly
// shown strip) are then gathered into boxes up to a tile high, cut into
// columns up to 512 wide. Should splitting give more than 576 regions,
// rectangles are not split. `previous` may be
// null (then nothing is copied).
// Throws "Invalid region source" for an invalid `current` and "Invalid
// region plan" when a rectangle lies outside it or the plan would be empty
// or longer than 576 regions. Only reads the frames.
std::vector<PlannedRegion> PlanRegions(const Frame& current,
                                       std::span<const TileRect> damage,
                                       bool keyframe, const Frame* previous,
                                       std::span<const MoveCandidate> moves,
                                       bool detect_scroll);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_REGION_PLANNER_H_
