#ifndef SOLVANEXUS_BENCH_DESKTOP_SCENE_H_
#define SOLVANEXUS_BENCH_DESKTOP_SCENE_H_

#include <cstdint>
#include <vector>

#include "video/frame.h"

namespace solvanexus::bench {

// A synthetic but realistic desktop: a banded gradient wallpaper with an icon
// grid, a taskbar, and windows drawn bottom to top. Text is anti-aliased
// (16 coverage levels), so text areas have a few dozen colours.
struct SceneWindow {
  enum class Kind { kDocument, kVideo };
  Kind kind = Kind::kDocument;
  TileRect rect;      // Outer rectangle, title bar included.
  uint32_t seed = 1;  // Picks the title, page text and colours.
  int scroll = 0;     // Document: first page row shown.
  int typed = -1;     // Document: glyphs on the line being typed (-1: none).
  int video_frame = 0;
};

struct Scene {
  int width = 1920;
  int height = 1080;
  std::vector<SceneWindow> windows;
};

// The desktop used by every workload: two document windows and room for a
// third window on top.
Scene DefaultScene(int width, int height);

// Renders the whole scene into a new frame (jpeg_quality 92).
Frame Render(const Scene& scene);
// The same into `frame` (of the scene's size): every pixel is drawn.
void Render(const Scene& scene, Frame& frame);

// Fills `rect` of `frame` with deterministic full-colour noise.
void PaintNoise(Frame& frame, const TileRect& rect, uint32_t seed);

// Content area of a window (inside its border and below its title bar).
TileRect ContentRect(const SceneWindow& window);

}  // namespace solvanexus::bench

#endif  // SOLVANEXUS_BENCH_DESKTOP_SCENE_H_
