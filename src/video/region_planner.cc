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

// Whether `r` is coded without loss: few colours, or flat content such as
// text, icons and window chrome with anti-aliasing or shading (PNG beats
// JPEG on it, in bytes too).
bool Lossless(const Frame& frame, const TileRect& r) {
  return IsLosslessCandidate(frame, r) || IsMostlyFlat(frame, r);
}

bool Joins(const PlannedRegion& last, const PlannedRegion& next) {
  return last.copy == next.copy && last.lossless == next.lossless &&
         (!next.copy || (next.source_y == last.source_y &&
                         next.source_x == last.source_x + last.rect.width)) &&
         next.rect.y == last.rect.y && next.rect.height == last.rect.height &&
         next.rect.x == last.rect.x + last.rect.width &&
         last.rect.width + next.rect.width <= kMaxRegionWidth;
}

// Adds `region` to the plan, widening an earlier region when the two join.
// Usually that is the last one; pieces of split rectangles may join one
// planned before other pieces. Regions never overlap and copies read the
// previous frame, so the order of regions does not change the result.
void Append(std::vector<PlannedRegion>& plan, const PlannedRegion& region) {
  for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
    if (Joins(*it, region)) {
      it->rect.width += region.rect.width;
      return;
    }
  }
  plan.push_back(region);
}

// The tight rectangle of the pixels of `r` that differ from `previous`, or
// nothing when none does.
std::optional<TileRect> ChangedPart(const Frame& current, const Frame& previous,
                                    const TileRect& r) {
  int left = r.x + r.width, right = r.x - 1, top = -1, bottom = -1;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* a = current.row(y) + size_t(r.x) * 4;
    const uint8_t* b = previous.row(y) + size_t(r.x) * 4;
    if (std::memcmp(a, b, size_t(r.width) * 4) == 0) continue;
    int first = 0;
    while (std::memcmp(a + first * 4, b + first * 4, 4) == 0) ++first;
    int last = r.width - 1;
    while (std::memcmp(a + last * 4, b + last * 4, 4) == 0) --last;
    left = std::min(left, r.x + first);
    right = std::max(right, r.x + last);
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return std::nullopt;
  return TileRect{left, top, right - left + 1, bottom - top + 1};
}

// The part of `r` that `c` may have moved: inside its destination and with
// a source inside the canvas. Nothing for an empty part or a zero offset.
std::optional<TileRect> MovedPart(const TileRect& r, const MoveCandidate& c,
                                  int width, int height, int64_t& dx,
                                  int64_t& dy) {
  const BoxRect& d = c.destination;
  dx = int64_t(c.source_x) - d.left;
  dy = int64_t(c.source_y) - d.top;
  if (dx == 0 && dy == 0) return std::nullopt;
  const int64_t x0 = std::max<int64_t>({r.x, d.left, -dx});
  const int64_t y0 = std::max<int64_t>({r.y, d.top, -dy});
  const int64_t x1 = std::min<int64_t>({r.x + r.width, d.right, width - dx});
  const int64_t y1 = std::min<int64_t>({r.y + r.height, d.bottom, height - dy});
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return TileRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Plans one damage rectangle that no candidate covers whole. The first
// candidate some of whose rows of `r` match by pixels splits `r`: bands of
// matching rows travel as copies, everything else in `r` that changed is
// tightened to its changed pixels and planned again with the candidates
// after it. Without such a candidate `r` is coded.
void PlanPieces(const Frame& current, const Frame& previous, const TileRect& r,
                std::span<const MoveCandidate> candidates,
                std::vector<PlannedRegion>& plan) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    int64_t dx = 0, dy = 0;
    const std::optional<TileRect> moved =
        MovedPart(r, candidates[i], current.width, current.height, dx, dy);
    if (!moved) continue;
    const TileRect& m = *moved;
    auto matches = [&](int y) {
      return y >= m.y && y < m.y + m.height &&
             SpanEquals(current, y, m.x, previous, int(y + dy), int(m.x + dx),
                        m.width);
    };
    bool any = false;
    for (int y = m.y; y < m.y + m.height && !any; ++y) any = matches(y);
    if (!any) continue;

    const std::span<const MoveCandidate> rest = candidates.subspan(i + 1);
    auto code = [&](const TileRect& piece) {
      if (piece.width <= 0 || piece.height <= 0) return;
      if (const auto changed = ChangedPart(current, previous, piece)) {
        PlanPieces(current, previous, *changed, rest, plan);
      }
    };
    for (int y = r.y; y < r.y + r.height;) {
      const bool copy = matches(y);
      int end = y + 1;
      while (end < r.y + r.height && matches(end) == copy) ++end;
      if (copy) {
        code({r.x, y, m.x - r.x, end - y});
        Append(plan, {{m.x, y, m.width, end - y},
                      false,
                      true,
                      int32_t(m.x + dx),
                      int32_t(y + dy)});
        code({m.x + m.width, y, r.x + r.width - m.x - m.width, end - y});
      } else {
        code({r.x, y, r.width, end - y});
      }
      y = end;
    }
    return;
  }
  Append(plan, {r, Lossless(current, r)});
}

bool Intersects(const TileRect& a, const TileRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

TileRect Bounds(const TileRect& a, const TileRect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.width, b.x + b.width) - x0,
          std::max(a.y + a.height, b.y + b.height) - y0};
}

int64_t Area(const TileRect& r) { return int64_t(r.width) * r.height; }

// `r` cut from the left into columns as wide as a region may be (a wide
// piece compresses better than two halves with a colour table each).
std::vector<TileRect> Columns(const TileRect& r) {
  std::vector<TileRect> columns;
  for (int x = r.x; x < r.x + r.width; x += kMaxRegionWidth) {
    columns.push_back(
        {x, r.y, std::min(kMaxRegionWidth, r.x + r.width - x), r.height});
  }
  return columns;
}

// True when the pixels of `box` outside the disjoint rectangles `a` and `b`
// (both inside it) equal the previous frame's pixels at offset (dx, dy).
bool RestMatches(const Frame& current, const Frame& previous,
                 const TileRect& box, TileRect a, TileRect b, int dx, int dy) {
  if (b.x < a.x) std::swap(a, b);
  for (int y = box.y; y < box.y + box.height; ++y) {
    int x = box.x;
    for (const TileRect& covered : {a, b}) {
      if (y < covered.y || y >= covered.y + covered.height) continue;
      if (covered.x > x &&
          !SpanEquals(current, y, x, previous, y + dy, x + dx, covered.x - x)) {
        return false;
      }
      x = std::max(x, covered.x + covered.width);
    }
    const int right = box.x + box.width;
    if (x < right &&
        !SpanEquals(current, y, x, previous, y + dy, x + dx, right - x)) {
      return false;
    }
  }
  return true;
}

// Gathers the regions of a plan split around moves into fewer, larger ones.
// The tile grid cuts a moved window or a scrolled page into many copies of
// one offset and its newly shown strips into many coded pieces of unequal
// heights; each region costs a descriptor, and a coded piece compresses
// worse than the strip it belongs to. Two regions of the same kind (copies
// of one offset, or coded the same way) become their bounding box when it
// is at most a tile high, covers no other region, and
// - for copies: every pixel of the box matches the source (the box then
//   shows exactly what the two showed, plus pixels already equal);
// - for coded regions: the box adds at most a quarter to their area and
//   keeps the colour class of each (a few-colour piece stays palette coded).
// Boxes wider than a region are cut into columns at the end. The
// regions stay disjoint, so the Viewer's result does not depend on their
// order.
void Gather(const Frame& current, const Frame& previous,
            std::vector<PlannedRegion>& plan) {
  std::vector<bool> live(plan.size(), true);
  std::vector<int8_t> few_colours(plan.size(), -1);  // -1: not yet counted.
  auto few = [&](size_t i) {
    if (few_colours[i] < 0) {
      few_colours[i] = IsLosslessCandidate(current, plan[i].rect);
    }
    return few_colours[i] == 1;
  };
  auto same_kind = [](const PlannedRegion& a, const PlannedRegion& b) {
    return a.copy == b.copy && a.lossless == b.lossless &&
           (!a.copy || (a.source_x - a.rect.x == b.source_x - b.rect.x &&
                        a.source_y - a.rect.y == b.source_y - b.rect.y));
  };
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!live[i]) continue;
    for (size_t j = i + 1; j < plan.size(); ++j) {
      PlannedRegion& a = plan[i];
      const PlannedRegion& b = plan[j];
      if (!live[j] || !same_kind(a, b)) continue;
      const TileRect box = Bounds(a.rect, b.rect);
      if (box.height > kMaxRegionHeight ||
          (!a.copy && Area(box) * 4 > (Area(a.rect) + Area(b.rect)) * 5)) {
        continue;
      }
      bool covers_other = false;
      for (size_t k = 0; k < plan.size() && !covers_other; ++k) {
        covers_other =
            live[k] && k != i && k != j && Intersects(box, plan[k].rect);
      }
      if (covers_other) continue;
      const int dx = a.source_x - a.rect.x, dy = a.source_y - a.rect.y;
      if (a.copy ? !RestMatches(current, previous, box, a.rect, b.rect, dx, dy)
                 : few(i) != few(j) ||
                       (few(i) && !std::ranges::all_of(
                                      Columns(box), [&](const TileRect& c) {
                                        return IsLosslessCandidate(current, c);
                                      }))) {
        continue;
      }
      if (a.copy) {
        a.source_x = box.x + dx;
        a.source_y = box.y + dy;
      }
      a.rect = box;
      live[j] = false;
    }
  }
  std::vector<PlannedRegion> gathered;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!live[i]) continue;
    const PlannedRegion& r = plan[i];
    for (const TileRect& c : Columns(r.rect)) {
      gathered.push_back({c, r.lossless, r.copy,
                          r.source_x + (r.copy ? c.x - r.rect.x : 0),
                          r.source_y});
    }
  }
  plan = std::move(gathered);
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

bool IsMostlyFlat(const Frame& frame, const TileRect& rect) {
  int64_t flat = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const uint8_t* pixel = frame.row(y) + size_t(rect.x) * 4;
    for (int x = 1; x < rect.width; ++x, pixel += 4) {
      flat += ((PixelWord(pixel) ^ PixelWord(pixel + 4)) & kColorWordMask) == 0;
    }
  }
  return flat * 3 >= int64_t(rect.width) * rect.height * 2;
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

  // Every candidate that may move part of a rectangle, in the order the
  // whole-rectangle check tries them.
  std::vector<MoveCandidate> candidates(
      moves.begin(),
      moves.begin() + std::min(moves.size(), kMaxMoveCandidates));
  if (scroll) candidates.push_back(*scroll);

  // Splitting a rectangle around moved parts is tried first; should that
  // give more regions than a batch may carry, every rectangle that no
  // candidate covers whole is coded whole.
  std::vector<PlannedRegion> plan;
  for (const bool split : {true, false}) {
    plan.clear();
    for (const TileRect& r : damage) {
      std::optional<std::pair<int32_t, int32_t>> source;
      if (base) {
        source = FindCopySource(current, *base, r, moves);
        if (!source && scroll) {
          source = FindCopySource(current, *base, r, std::span(&*scroll, 1));
        }
      }
      if (source) {
        Append(plan, {r, false, true, source->first, source->second});
      } else if (split && base) {
        PlanPieces(current, *base, r, candidates, plan);
      } else {
        Append(plan, {r, Lossless(current, r)});
      }
    }
    if (split && base && !candidates.empty()) Gather(current, *base, plan);
    if (plan.size() <= size_t(kMaxPlannedRegions)) break;
  }
  if (plan.empty() || plan.size() > size_t(kMaxPlannedRegions)) {
    throw std::runtime_error("Invalid region plan");
  }
  return plan;
}

}  // namespace solvanexus
