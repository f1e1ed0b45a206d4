/*
 * Finds what changed between two frames of equal size and keeps a reference frame in step. When
 * there is nothing to compare against, ComputeDamage returns every tile whole. Otherwise it marks
 * the tiles that capture hints touch (all tiles when there are none), compares them row by row in
 * runs, and reports each changed tile as its changed-pixel bounding box. ChangedBounds gives one
 * 16-aligned box for the whole frame, CommitRegion copies a rectangle into the reference, and
 * SelectEchoRegion picks a small damaged rectangle near the pointer.
 */
#include "video/damage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace solvanexus {
namespace {

constexpr int kMaxTileColumns = kMaxCanvasSide / kTileSize;
// Capacity of the marked-tile table, which is indexed r * columns + c.
constexpr int kMaxTiles = 576;

uint32_t PixelAt(const uint8_t* row, int x) {
  uint32_t value;
  // memcpy reads the pixel with no alignment requirement; all four bytes, alpha included, take
  // part in the comparison.
  std::memcpy(&value, row + size_t(x) * 4, 4);
  return value;
}

// First and last differing pixel columns within [x0, x1) of two rows known
// to differ somewhere in that span.
std::pair<int, int> DifferingColumns(const uint8_t* a, const uint8_t* b, int x0,
                                     int x1) {
  // Neither scan checks its bound: the caller guarantees a differing pixel in [x0, x1), so both
  // stop inside the span.
  int first = x0;
  while (PixelAt(a, first) == PixelAt(b, first)) ++first;
  int last = x1 - 1;
  while (PixelAt(a, last) == PixelAt(b, last)) --last;
  return {first, last};
}

bool SpansDiffer(const uint8_t* a, const uint8_t* b, int x0, int x1) {
  return std::memcmp(a + size_t(x0) * 4, b + size_t(x0) * 4,
                     size_t(x1 - x0) * 4) != 0;
}

void RequireValid(const Frame& frame) {
  if (!IsValidFrame(frame)) throw std::runtime_error("Invalid region source");
}

bool Comparable(const Frame& current, const Frame* previous, bool force_full) {
  // Without a previous frame, with a different size, or when forced, the frames cannot be
  // compared.
  return !force_full && previous && previous->width == current.width &&
         previous->height == current.height &&
         previous->pixels.size() == current.pixels.size();
}

// Changed-pixel bounds of one tile column within the current tile row.
struct TileBounds {
  int min_x, max_x, min_y, max_y;
  bool changed;
};

}  // namespace

std::vector<TileRect> ComputeDamage(const Frame& current, const Frame* previous,
                                    bool force_full,
                                    std::span<const BoxRect> hints) {
  RequireValid(current);
  const int width = current.width;
  const int height = current.height;
  const int columns = (width + kTileSize - 1) / kTileSize;
  const int rows = (height + kTileSize - 1) / kTileSize;
  std::vector<TileRect> damage;

  if (!Comparable(current, previous, force_full)) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int x = c * kTileSize;
        const int y = r * kTileSize;
        damage.push_back({x, y, std::min(kTileSize, width - x),
                          std::min(kTileSize, height - y)});
      }
    }
    // The limit also holds for the full fallback, so a large enough frame throws even when forced.
    if (damage.size() > size_t(kMaxDamageRects)) {
      throw std::runtime_error("Too many dirty tiles");
    }
    return damage;
  }

  std::array<bool, kMaxTiles> marked;
  // With no hints every tile is compared; with hints only the tiles they touch are compared.
  marked.fill(hints.empty());
  for (const BoxRect& hint : hints) {
    if (hint.left < 0 || hint.left >= hint.right || hint.right > width ||
        hint.top < 0 || hint.top >= hint.bottom || hint.bottom > height) {
      throw std::runtime_error("Invalid capture damage");
    }
    // Right and bottom are exclusive, so a hint ending exactly on a tile boundary does not mark
    // the next tile.
    for (int r = hint.top / kTileSize; r <= (hint.bottom - 1) / kTileSize;
         ++r) {
      for (int c = hint.left / kTileSize; c <= (hint.right - 1) / kTileSize;
           ++c) {
        marked[r * columns + c] = true;
      }
    }
  }

  for (int r = 0; r < rows; ++r) {
    // Runs of consecutive marked tiles in this tile row: each pixel row of a
    // run is compared with one block compare first, so unchanged rows cost a
    // single memcmp however many tiles they cross.
    std::array<std::pair<int, int>, kMaxTileColumns> runs;
    int run_count = 0;
    for (int c = 0; c < columns; ++c) {
      if (!marked[r * columns + c]) continue;
      // Adjacent marked columns extend the current run: columns 2, 3 and 5 give runs [2, 4) and
      // [5, 6).
      if (run_count > 0 && runs[run_count - 1].second == c) {
        runs[run_count - 1].second = c + 1;
      } else {
        runs[run_count++] = {c, c + 1};
      }
    }
    if (run_count == 0) continue;

    // Value-initialised, so every tile starts unchanged.
    std::array<TileBounds, kMaxTileColumns> tiles{};
    const int y0 = r * kTileSize;
    const int y1 = std::min(y0 + kTileSize, height);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* cur = current.row(y);
      const uint8_t* prev = previous->row(y);
      for (int k = 0; k < run_count; ++k) {
        const int run_x0 = runs[k].first * kTileSize;
        const int run_x1 = std::min(runs[k].second * kTileSize, width);
        if (!SpansDiffer(cur, prev, run_x0, run_x1)) continue;
        for (int c = runs[k].first; c < runs[k].second; ++c) {
          const int x0 = c * kTileSize;
          const int x1 = std::min(x0 + kTileSize, width);
          if (!SpansDiffer(cur, prev, x0, x1)) continue;
          auto [first, last] = DifferingColumns(cur, prev, x0, x1);
          TileBounds& t = tiles[c];
          // Rows are visited top to bottom, so the first changed row fixes min_y and later ones
          // only raise max_y.
          if (!t.changed) {
            t = {first, last, y, y, true};
          } else {
            t.min_x = std::min(t.min_x, first);
            t.max_x = std::max(t.max_x, last);
            t.max_y = y;
          }
        }
      }
    }
    for (int c = 0; c < columns; ++c) {
      const TileBounds& t = tiles[c];
      if (!t.changed) continue;
      // Bounds are inclusive, hence the + 1 in width and height.
      damage.push_back(
          {t.min_x, t.min_y, t.max_x - t.min_x + 1, t.max_y - t.min_y + 1});
    }
  }
  if (damage.size() > size_t(kMaxDamageRects)) {
    throw std::runtime_error("Too many dirty tiles");
  }
  return damage;
}

TileRect ChangedBounds(const Frame& current, const Frame* previous,
                       bool force_full) {
  RequireValid(current);
  const int width = current.width;
  const int height = current.height;
  if (!Comparable(current, previous, force_full)) return {0, 0, width, height};

  // min_y stays -1 while no row differs.
  int min_x = width, max_x = -1, min_y = -1, max_y = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* cur = current.row(y);
    const uint8_t* prev = previous->row(y);
    if (!SpansDiffer(cur, prev, 0, width)) continue;
    auto [first, last] = DifferingColumns(cur, prev, 0, width);
    min_x = std::min(min_x, first);
    max_x = std::max(max_x, last);
    if (min_y < 0) min_y = y;
    max_y = y;
  }
  if (min_y < 0) return {0, 0, 0, 0};
  // The box is widened to multiples of 16 and clamped to the frame: changed columns 37 to 70 give
  // x from 32 to 80.
  const int x0 = min_x / 16 * 16;
  const int y0 = min_y / 16 * 16;
  const int x1 = std::min((max_x / 16 + 1) * 16, width);
  const int y1 = std::min((max_y / 16 + 1) * 16, height);
  return {x0, y0, x1 - x0, y1 - y0};
}

void CommitRegion(Frame& reference, const Frame& current,
                  const TileRect& rect) {
  RequireValid(current);
  // The right and bottom checks are written as x > width - rect.width, so no sum can overflow.
  if (reference.width != current.width || reference.height != current.height ||
      reference.pixels.size() != current.pixels.size() || rect.x < 0 ||
      rect.y < 0 || rect.width < 0 || rect.height < 0 ||
      rect.x > current.width - rect.width ||
      rect.y > current.height - rect.height) {
    throw std::runtime_error("Invalid region source");
  }
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    std::memcpy(reference.row(y) + size_t(rect.x) * 4,
                current.row(y) + size_t(rect.x) * 4, size_t(rect.width) * 4);
  }
}

std::optional<TileRect> SelectEchoRegion(std::span<const TileRect> damage,
                                         uint32_t pointer, int width,
                                         int height) {
  // The pointer packs x in its high 16 bits and y in its low 16, each scaled 0 to 65535; with
  // width 1920, x = 32768 maps to pixel 959.
  const int64_t px = int64_t(width - 1) * (pointer >> 16) / 65535;
  const int64_t py = int64_t(height - 1) * (pointer & 0xFFFF) / 65535;
  for (const TileRect& rect : damage) {
    // Only rectangles of at most 4096 pixels qualify, and the first one in damage order that lies
    // within 8 pixels of the pointer wins.
    if (int64_t(rect.width) * rect.height > 4096) continue;
    if (rect.x - 8 <= px && px < int64_t(rect.x) + rect.width + 8 &&
        rect.y - 8 <= py && py < int64_t(rect.y) + rect.height + 8) {
      return rect;
    }
  }
  return std::nullopt;
}

}  // namespace solvanexus
