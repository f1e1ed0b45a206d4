#ifndef SOLVANEXUS_VIDEO_DAMAGE_H_
#define SOLVANEXUS_VIDEO_DAMAGE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "video/frame.h"

namespace solvanexus {

// Compares `current` with `previous` tile by tile (128 x 128) and returns, in
// row-major tile order, the tight rectangle of changed pixels of each changed
// tile. Every tile is returned whole when `force_full` is set, `previous` is
// null or the sizes differ. Non-empty `hints` restrict the search to the
// tiles they touch. Throws "Invalid region source", "Invalid capture damage"
// or "Too many dirty tiles". Only reads the frames.
std::vector<TileRect> ComputeDamage(const Frame& current, const Frame* previous,
                                    bool force_full,
                                    std::span<const BoxRect> hints);

// Bounding box of all changes aligned outward to 16 pixels and clipped to the
// frame; the whole frame when forced or not comparable; all zero when nothing
// changed. Throws "Invalid region source" for an invalid `current`.
TileRect ChangedBounds(const Frame& current, const Frame* previous,
                       bool force_full);

// Copies the pixels of `rect` from `current` into `reference`. Both frames
// must have the same size and `rect` must lie inside them, else throws
// "Invalid region source" and changes nothing.
void CommitRegion(Frame& reference, const Frame& current, const TileRect& rect);

// The first damage rectangle of at most 4096 pixels within 8 pixels of the
// pointer, or nullopt. `pointer` packs x (high 16 bits) and y (low 16 bits)
// in the 0..65535 remote-input space.
std::optional<TileRect> SelectEchoRegion(std::span<const TileRect> damage,
                                         uint32_t pointer, int width,
                                         int height);

}  // namespace solvanexus

#endif  // SOLVANEXUS_VIDEO_DAMAGE_H_
