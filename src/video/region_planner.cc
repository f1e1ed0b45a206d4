#include "video/region_planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "video/color_set.h"

namespace solvanexus {
namespace {

constexpr QualityPresetInfo kPresets[] = {
    {"Качество: высокое • до 4K", 3840, 92},
    {"Качество: баланс • до 1920 пикселей", 1920, 80},
    {"Качество: скорость • до 1280 пикселей", 1280, 60},
};

constexpr int kMaxScrollOffset = 256;
constexpr int kMaxScrollProbes = 8;
constexpr size_t kMaxMoveCandidates = 64;

bool Inside(const TileRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
         r.x <= width - r.width && r.y <= height - r.height;
}

// True when `count` pixels of row `y` from column `x` equal the previous
// frame's row `py` at column `px`.
bool SpanEquals(const Frame& current, int y, int x, const Frame& previous,
                int py, int px, int count) {
  return std::memcmp(current.row(y) + size_t(x) * 4,
                     previous.row(py) + size_t(px) * 4, size_t(count) * 4) == 0;
}

bool RowsEqual(const Frame& current, const TileRect& r, const Frame& previous,
               int source_x, int source_y) {
  for (int row = 0; row < r.height; ++row) {
    if (!SpanEquals(current, r.y + row, r.x, previous, source_y + row, source_x,
                    r.width)) {
      return false;
    }
  }
  return true;
}

// Confirms offset d on the damage list: three middle rows that match the
// previous frame shifted by d.
bool ConfirmScroll(const Frame& current, const Frame& previous,
                   std::span<const TileRect> damage, int d) {
  const size_t count = damage.size();
  const size_t step = count <= 15 ? 1 : count / 8;
  int matches = 0;
  for (size_t i = 0; i < count; i += step) {
    const TileRect& r = damage[i];
    const int middle = r.y + r.height / 2;
    const int source = middle + d;
    if (source < 0 || source >= previous.height) continue;
    if (SpanEquals(current, middle, r.x, previous, source, r.x, r.width) &&
        ++matches == 3) {
      return true;
    }
  }
  return false;
}

// Where `r` was in the previous frame according to the first of `candidates`
// that fits and whose pixels match.
std::optional<std::pair<int32_t, int32_t>> FindCopySource(
    const Frame& current, const Frame& previous, const TileRect& r,
    std::span<const MoveCandidate> candidates) {
  const size_t n = std::min(candidates.size(), kMaxMoveCandidates);
  for (size_t i = 0; i < n; ++i) {
    const MoveCandidate& c = candidates[i];
    const BoxRect& d = c.destination;
    if (r.x < d.left || r.y < d.top || int64_t(r.x) + r.width > d.right ||
        int64_t(r.y) + r.height > d.bottom) {
      continue;
    }
    const int64_t sx = int64_t(c.source_x) + r.x - d.left;
    const int64_t sy = int64_t(c.source_y) + r.y - d.top;
    if (sx < 0 || sy < 0 || sx + r.width > current.width ||
        sy + r.height > current.height || (sx == r.x && sy == r.y)) {
      continue;
    }
    if (RowsEqual(current, r, previous, int(sx), int(sy))) {
      return std::make_pair(int32_t(sx), int32_t(sy));
    }
  }
  return std::nullopt;
}

bool Joins(const PlannedRegion& last, const PlannedRegion& next) {
  return last.copy == next.copy && last.lossless == next.lossless &&
         (!next.copy || (next.source_y == last.source_y &&
                         next.source_x == last.source_x + last.rect.width)) &&
         next.rect.y == last.rect.y && next.rect.height == last.rect.height &&
         next.rect.x == last.rect.x + last.rect.width &&
         last.rect.width + next.rect.width <= kMaxRegionWidth;
}

}  // namespace

const QualityPresetInfo& PresetInfo(QualityPreset preset) {
  return kPresets[static_cast<int>(preset)];
}

CaptureDimensions CaptureSize(int screen_width, int screen_height,
                              QualityPreset preset) {
  const double width = screen_width;
  const double height = screen_height;
  const double s =
      std::min({1.0, PresetInfo(preset).largest_side / std::max(width, height),
                std::sqrt(double(kMaxCanvasPixels) / (width * height))});
  return {std::max(1, int(s * width)), std::max(1, int(s * height))};
}

uint32_t ChooseQuality(bool adaptive, int64_t area, uint32_t smoothed_ack_ms) {
  if (!adaptive || area < 256'000) return 100;
  if (smoothed_ack_ms >= 900) return 50;
  if (smoothed_ack_ms < 350) return 80;
  return 65;
}

int DetectScroll(const Frame& current, const Frame& previous,
                 std::span<const TileRect> damage) {
  if (damage.size() < 3 || current.width != previous.width ||
      current.height != previous.height) {
    return 0;
  }
  const size_t count = damage.size();
  const size_t n = std::min<size_t>(count, kMaxScrollProbes);
  for (size_t i = 0; i < n; ++i) {
    const TileRect& p = damage[count * i / n];
    if (p.width < 48 || p.height < 32) continue;
    const int r1 = p.y + p.height / 4;
    const int r2 = r1 + p.height / 2;
    if (SpanEquals(current, r1, p.x, previous, r1, p.x, p.width) &&
        SpanEquals(current, r2, p.x, previous, r2, p.x, p.width)) {
      continue;
    }
    for (int k = 1; k <= 2 * kMaxScrollOffset; ++k) {
      const int d = k % 2 ? (k + 1) / 2 : -(k / 2);
      if (p.y + d < 0 || p.y + d + p.height > current.height) continue;
      if (SpanEquals(current, r1, p.x, previous, r1 + d, p.x, p.width) &&
          SpanEquals(current, r2, p.x, previous, r2 + d, p.x, p.width) &&
          SpanEquals(current, r1 + 3, p.x, previous, r1 + 3 + d, p.x,
                     p.width) &&
          RowsEqual(current, p, previous, p.x, p.y + d) &&
          ConfirmScroll(current, previous, damage, d)) {
        return d;
      }
    }
  }
  return 0;
}

bool IsLosslessCandidate(const Frame& frame, const TileRect& rect) {
  if (int64_t(rect.width) * rect.height <= 256) return true;
  ColorSet colours;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const uint8_t* pixel = frame.row(y) + size_t(rect.x) * 4;
    uint32_t left = PixelWord(pixel);
    if (colours.Insert(PixelColor(pixel)) < 0) return false;
    for (int x = 1; x < rect.width; ++x) {
      pixel += 4;
      const uint32_t word = PixelWord(pixel);
      if (((word ^ left) & kColorWordMask) == 0) continue;
      left = word;
      if (colours.Insert(PixelColor(pixel)) < 0) return false;
    }
  }
  return true;
}

std::vector<PlannedRegion> PlanRegions(const Frame& current,
                                       std::span<const TileRect> damage,
                                       bool keyframe, const Frame* previous,
                                       std::span<const MoveCandidate> moves,
                                       bool detect_scroll) {
  if (!IsValidFrame(current)) throw std::runtime_error("Invalid region source");
  for (const TileRect& r : damage) {
    if (!Inside(r, current.width, current.height) ||
        r.width > kMaxRegionWidth || r.height > kMaxRegionHeight) {
      throw std::runtime_error("Invalid region plan");
    }
  }
  // Copies need a base of the same size to compare with.
  const Frame* base = !keyframe && previous && IsValidFrame(*previous) &&
                              previous->width == current.width &&
                              previous->height == current.height
                          ? previous
                          : nullptr;
  std::optional<MoveCandidate> scroll;
  if (detect_scroll && base) {
    const int d = DetectScroll(current, *base, damage);
    if (d > 0) {
      scroll = MoveCandidate{{0, 0, current.width, current.height - d}, 0, d};
    } else if (d < 0) {
      scroll = MoveCandidate{{0, -d, current.width, current.height}, 0, 0};
    }
  }

  std::vector<PlannedRegion> plan;
  for (const TileRect& r : damage) {
    PlannedRegion region{r};
    std::optional<std::pair<int32_t, int32_t>> source;
    if (base) {
      source = FindCopySource(current, *base, r, moves);
      if (!source && scroll) {
        source = FindCopySource(current, *base, r, std::span(&*scroll, 1));
      }
    }
    if (source) {
      region.copy = true;
      std::tie(region.source_x, region.source_y) = *source;
    } else {
      region.lossless = IsLosslessCandidate(current, r);
    }
    if (!plan.empty() && Joins(plan.back(), region)) {
      plan.back().rect.width += r.width;
    } else {
      plan.push_back(region);
    }
  }
  if (plan.empty() || plan.size() > size_t(kMaxPlannedRegions)) {
    throw std::runtime_error("Invalid region plan");
  }
  return plan;
}

}  // namespace solvanexus
