/*
 * Paints a deterministic synthetic desktop into a Frame: a banded wallpaper, a grid of labelled
 * icons, a taskbar, then the scene's windows in order, later ones over earlier ones. Every varying
 * detail comes from Mix applied to fixed numbers and to each window's seed, so the same Scene
 * always yields the same pixels. Benchmarks can therefore change one field (typed, scroll, rect or
 * video_frame) and get a repeatable difference. Canvas gives 32-bit pixel access to the Frame,
 * glyph coverage maps are built once and blended in, and PaintNoise overwrites a rectangle with
 * hashed colours.
 */
#include "desktop_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace solvanexus::bench {
namespace {

// Each glyph cell is 8 x 14. Text advances 8 pixels per glyph, and document lines are 18 pixels
// apart.
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 14;
constexpr int kGlyphCount = 64;
constexpr int kLineHeight = 18;
constexpr int kTitleHeight = 30;
constexpr int kToolbarHeight = 28;
constexpr int kScrollbarWidth = 14;
// Windows are clipped to the area above the taskbar, and the desktop icons stop above it.
constexpr int kTaskbarHeight = 40;

// A pure function of its input made of xor-shift and multiply rounds. Every pseudo-random choice
// in the scene goes through it.
uint32_t Mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352D;
  value ^= value >> 15;
  value *= 0x846CA68B;
  value ^= value >> 16;
  return value;
}

// Clamps each channel to 0..255 so callers can add offsets freely, and makes alpha opaque:
// Rgb(300, -5, 10) gives 0xFFFF000A.
uint32_t Rgb(int r, int g, int b) {
  auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return 0xFF000000 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

bool Contains(const TileRect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// When the rectangles do not overlap, width and height become 0 instead of negative, so loops over
// the result run zero times. For example, {0, 0, 10, 10} with {20, 0, 5, 5} gives x0 = 20 and x1 =
// 10, so the width is 0.
TileRect Intersect(const TileRect& a, const TileRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Keeps only a reference to the Frame. Get and Set do no range check, so their callers must pass
// coordinates inside the frame; Fill clips to Bounds itself.
class Canvas {
 public:
  explicit Canvas(Frame& frame) : frame_(frame) {}

  uint32_t Get(int x, int y) const {
    uint32_t v;
    // Goes through row(y) so the frame's own row layout is used. memcpy reads the four bytes
    // without needing aligned access.
    std::memcpy(&v, frame_.row(y) + size_t(x) * 4, 4);
    return v;
  }
  void Set(int x, int y, uint32_t colour) {
    std::memcpy(frame_.row(y) + size_t(x) * 4, &colour, 4);
  }
  void Fill(const TileRect& r, uint32_t colour) {
    const TileRect c = Intersect(r, Bounds());
    for (int y = c.y; y < c.y + c.height; ++y) {
      for (int x = c.x; x < c.x + c.width; ++x) Set(x, y, colour);
    }
  }
  // Blends `colour` over the pixel with coverage 0..16.
  void Blend(int x, int y, uint32_t colour, int coverage) {
    const uint32_t under = Get(x, y);
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = (under >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
      out |= uint32_t((a * (16 - coverage) + b * coverage + 8) / 16) << shift;
    }
    Set(x, y, out);
  }
  TileRect Bounds() const { return {0, 0, frame_.width, frame_.height}; }

 private:
  Frame& frame_;
};

// 64 glyph shapes made of 2 to 4 strokes on a 5 x 7 grid, rendered with 4 x 4
// supersampling into coverage maps.
using Glyph = std::array<uint8_t, kGlyphWidth * kGlyphHeight>;

// Built once, on the first call, into a function-local static. Stroke endpoints lie on a 5 x 7
// lattice spaced 1.4 x 1.7 pixels. A pixel's coverage counts how many of its 16 subsamples lie
// within distance squared 0.42 of some stroke, which gives the 0..16 scale Blend expects.
const std::array<Glyph, kGlyphCount>& Glyphs() {
  static const std::array<Glyph, kGlyphCount> glyphs = [] {
    std::array<Glyph, kGlyphCount> all{};
    for (int g = 0; g < kGlyphCount; ++g) {
      struct Segment {
        float x0, y0, x1, y1;
      };
      std::vector<Segment> strokes;
      const int count = 2 + int(Mix(g * 31 + 7) % 3);
      for (int s = 0; s < count; ++s) {
        const uint32_t h = Mix(g * 977 + s * 131);
        const int c0 = h % 5, r0 = (h >> 3) % 7;
        int c1 = c0, r1 = r0;
        // Bits 6 and 7 pick the stroke's direction, and higher bits pick its second endpoint. In
        // the diagonal case the endpoints may coincide or share a row or column.
        switch ((h >> 6) % 4) {
          case 0:
            c1 = (h >> 9) % 5;
            break;  // horizontal
          case 1:
            r1 = (h >> 9) % 7;
            break;  // vertical
          default:
            c1 = (h >> 9) % 5;
            r1 = (h >> 12) % 7;
            break;  // diagonal
        }
        strokes.push_back({1.0f + c0 * 1.4f, 2.0f + r0 * 1.7f, 1.0f + c1 * 1.4f,
                           2.0f + r1 * 1.7f});
      }
      for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
          int coverage = 0;
          for (int sy = 0; sy < 4; ++sy) {
            for (int sx = 0; sx < 4; ++sx) {
              const float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
              for (const Segment& seg : strokes) {
                const float dx = seg.x1 - seg.x0, dy = seg.y1 - seg.y0;
                const float len2 = dx * dx + dy * dy;
                // A zero-length stroke gets t = 0, so the distance is measured to its single
                // point.
                float t = len2 > 0
                              ? ((px - seg.x0) * dx + (py - seg.y0) * dy) / len2
                              : 0;
                t = std::clamp(t, 0.0f, 1.0f);
                const float ex = seg.x0 + t * dx - px,
                            ey = seg.y0 + t * dy - py;
                // The break counts a subsample once even when several strokes cover it, which
                // keeps coverage at 16 or below.
                if (ex * ex + ey * ey < 0.42f) {
                  ++coverage;
                  break;
                }
              }
            }
          }
          all[g][y * kGlyphWidth + x] = uint8_t(coverage);
        }
      }
    }
    return all;
  }();
  return glyphs;
}

void DrawGlyph(Canvas& canvas, const TileRect& clip, int x, int y, int glyph,
               uint32_t ink) {
  // The index wraps modulo 64. Only nonzero-coverage pixels inside clip are touched, so a glyph
  // may lie partly outside the clip.
  const Glyph& g = Glyphs()[glyph % kGlyphCount];
  for (int gy = 0; gy < kGlyphHeight; ++gy) {
    for (int gx = 0; gx < kGlyphWidth; ++gx) {
      const int coverage = g[gy * kGlyphWidth + gx];
      if (coverage && Contains(clip, x + gx, y + gy)) {
        canvas.Blend(x + gx, y + gy, ink, coverage);
      }
    }
  }
}

// A run of `count` glyphs of a text identified by `seed`; every sixth glyph
// on average is a space. Returns the x after the last glyph.
int DrawText(Canvas& canvas, const TileRect& clip, int x, int y, uint32_t seed,
             int count, uint32_t ink) {
  // A space leaves its cell blank but still advances x by one glyph width.
  for (int i = 0; i < count; ++i, x += kGlyphWidth) {
    const uint32_t h = Mix(seed * 7919 + i);
    if (h % 6 != 0) DrawGlyph(canvas, clip, x, y, int(h >> 8), ink);
  }
  return x;
}

void DrawIcon(Canvas& canvas, int x, int y, int size, uint32_t seed) {
  // The low three bytes of the hash give the base colour and the top byte picks the white glyph
  // centred on the icon.
  const uint32_t h = Mix(seed);
  const int r0 = h & 0xFF, g0 = (h >> 8) & 0xFF, b0 = (h >> 16) & 0xFF;
  for (int dy = 0; dy < size; ++dy) {
    for (int dx = 0; dx < size; ++dx) {
      // Rounded corners.
      const int cx = std::min(dx, size - 1 - dx),
                cy = std::min(dy, size - 1 - dy);
      // Pixels whose distances to the nearest two edges add up to less than 3 stay unpainted,
      // which cuts the corners.
      if (cx + cy < 3) continue;
      // Runs from 0 at the top-left to about 96 at the bottom-right. For size 48, the last pixel
      // gives 94 * 96 / 96 = 94.
      const int t = (dx + dy) * 96 / (2 * size);
      canvas.Set(x + dx, y + dy, Rgb(r0 - t, g0 + t / 2, b0 + t));
    }
  }
  DrawGlyph(canvas, canvas.Bounds(), x + size / 2 - 4, y + size / 2 - 7,
            int(h >> 24), 0xFFFFFFFF);
}

// Bilinear interpolation of hashed lattice values in 0..1, weighted by the smoothstep curves sx
// and sy. For example, fx = 0.5 gives sx = 0.5.
float ValueNoise(float x, float y, uint32_t seed) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y));
  const float fx = x - ix, fy = y - iy;
  auto at = [&](int a, int b) {
    return (Mix(seed ^ Mix(uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u)) &
            0xFFFF) /
           65535.0f;
  };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
  const float bottom =
      at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// A landscape filmed by a panning camera, with a ball crossing it.
void DrawVideo(Canvas& canvas, const TileRect& area, int frame, uint32_t seed) {
  // Each frame pans the landscape 5 pixels. The ball moves 23 pixels, wrapping at the area width,
  // and bobs by up to 40 rows. Because the grain is rehashed every frame, nearly every pixel
  // differs between frames.
  const float pan = frame * 5.0f;
  const float ball_x = float((frame * 23) % std::max(1, area.width));
  const float ball_y = area.height * 0.6f + 40 * std::sin(frame * 0.3f);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const float u = x + pan;
      const float horizon = area.height * 0.45f + 30 * std::sin(u * 0.01f) +
                            12 * std::sin(u * 0.037f + 1);
      // The low three bits, recentred to the range -3.5..3.5.
      const float grain = (Mix(seed + frame * 7777 + y * 4099 + x) & 7) - 3.5f;
      uint32_t colour;
      const float bx = x - ball_x, by = y - ball_y;
      // 900 is 30 squared, so the ball has a radius of 30 pixels.
      if (bx * bx + by * by < 900) {
        colour = Rgb(220 + int(bx), 60 + int(by), 40);
      } else if (y < horizon) {
        // Runs from 0 at the top to almost 1 at the horizon, so the clouds fade out toward it.
        const float t = y / horizon;
        const float cloud =
            ValueNoise(u * 0.012f, y * 0.03f, seed) * 50 * (1 - t);
        colour = Rgb(int(90 + 110 * t + cloud + grain),
                     int(150 + 70 * t + cloud + grain),
                     int(220 + 20 * t + cloud / 2 + grain));
      } else {
        const float n = ValueNoise(u * 0.05f, y * 0.05f, seed + 1) * 50 +
                        ValueNoise(u * 0.2f, y * 0.2f, seed + 2) * 20;
        colour = Rgb(int(50 + n + grain), int(100 + n * 0.8f + grain),
                     int(30 + n * 0.3f + grain));
      }
      canvas.Set(area.x + x, area.y + y, colour);
    }
  }
}

void DrawDocument(Canvas& canvas, const SceneWindow& w,
                  const TileRect& content) {
  canvas.Fill(content, 0xFFFFFFFF);
  const TileRect toolbar{content.x, content.y, content.width, kToolbarHeight};
  canvas.Fill(toolbar, 0xFFF3F3F3);
  for (int i = 0; i < 8 && 8 + i * 26 + 16 < content.width; ++i) {
    DrawIcon(canvas, content.x + 8 + i * 26, content.y + 6, 16,
             w.seed * 10 + i);
  }
  const TileRect page{content.x, content.y + kToolbarHeight,
                      content.width - kScrollbarWidth,
                      content.height - kToolbarHeight};
  const TileRect text = Intersect(page, canvas.Bounds());
  const int first = w.scroll / kLineHeight;
  const int last = (w.scroll + page.height) / kLineHeight;
  const int typing_line = first + 3;
  for (int line = first; line <= last; ++line) {
    const int y = page.y + line * kLineHeight - w.scroll + 2;
    int count = 12 + int(Mix(w.seed * 31 + line) % 90);
    if (line % 7 == 6) count = 0;  // Paragraph break.
    // The typed count replaces both the random length and a paragraph break on that line.
    if (w.typed >= 0 && line == typing_line) count = w.typed;
    const int end =
        DrawText(canvas, text, page.x + 12, y, w.seed + line * 131,
                 std::min(count, (page.width - 24) / kGlyphWidth), 0xFF202020);
    if (w.typed >= 0 && line == typing_line) {
      // A 1-pixel caret one pixel past the last glyph, clipped to the page like the text.
      canvas.Fill(Intersect({end + 1, y, 1, kGlyphHeight}, text), 0xFF000000);
    }
  }
  // Scrollbar with a thumb that follows the scroll position.
  const TileRect track{page.x + page.width, page.y, kScrollbarWidth,
                       page.height};
  canvas.Fill(track, 0xFFECECEC);
  // The thumb moves one pixel per 4 scrolled rows and wraps within the track. A scroll of 172 puts
  // it 43 rows down.
  const int thumb_y = track.y + (w.scroll / 4) % std::max(1, track.height - 60);
  canvas.Fill({track.x + 3, thumb_y, kScrollbarWidth - 6, 60}, 0xFFC2C2C2);
}

void DrawWindow(Canvas& canvas, const SceneWindow& w) {
  // Filling the whole rectangle first and painting over it leaves a 1-pixel frame around the title
  // and the content.
  canvas.Fill(w.rect, 0xFF707070);  // 1-pixel border.
  const TileRect title{w.rect.x + 1, w.rect.y + 1, w.rect.width - 2,
                       kTitleHeight - 1};
  canvas.Fill(title, 0xFFF0F0F0);
  const TileRect title_clip = Intersect(title, canvas.Bounds());
  DrawText(canvas, title_clip, title.x + 36, title.y + 8, w.seed * 17, 24,
           0xFF101010);
  DrawIcon(canvas, title.x + 8, title.y + 5, 18, w.seed);
  // Three glyphs, 60 to 62, spaced 40 pixels apart from the title's right end.
  for (int b = 0; b < 3; ++b) {
    DrawGlyph(canvas, title_clip, title.x + title.width - 30 - b * 40,
              title.y + 8, 60 + b, 0xFF303030);
  }
  const TileRect content = ContentRect(w);
  if (w.kind == SceneWindow::Kind::kVideo) {
    DrawVideo(canvas, Intersect(content, canvas.Bounds()), w.video_frame,
              w.seed);
  } else {
    DrawDocument(canvas, w, content);
  }
}

}  // namespace

// Skips the border and the 30-row title. {100, 50, 400, 300} gives {101, 80, 398, 269}.
TileRect ContentRect(const SceneWindow& window) {
  return {window.rect.x + 1, window.rect.y + kTitleHeight,
          window.rect.width - 2, window.rect.height - kTitleHeight - 1};
}

// Two overlapping document windows with seeds 3 and 4, each at least 64 pixels, clipped above the
// taskbar. At 1920 x 1080 the second window is {864, 237, 921, 712}; being windows.back(), it is
// the one the typing and scroll workloads change.
Scene DefaultScene(int width, int height) {
  Scene scene{width, height, {}};
  auto scaled = [&](double fx, double fy, double fw, double fh) {
    return TileRect{int(width * fx), int(height * fy),
                    std::max(64, int(width * fw)),
                    std::max(64, int(height * fh))};
  };
  scene.windows.push_back(
      {SceneWindow::Kind::kDocument, scaled(0.12, 0.06, 0.50, 0.62), 3});
  scene.windows.push_back(
      {SceneWindow::Kind::kDocument, scaled(0.45, 0.22, 0.48, 0.66), 4});
  for (SceneWindow& w : scene.windows) {
    w.rect = Intersect(w.rect, {0, 0, width, height - kTaskbarHeight});
  }
  return scene;
}

Frame Render(const Scene& scene) {
  Frame frame = NewFrame(scene.width, scene.height);
  Render(scene, frame);
  return frame;
}

// Paints every pixel again and resets jpeg_quality to 92 on each call, so an existing frame can be
// reused.
void Render(const Scene& scene, Frame& frame) {
  frame.jpeg_quality = 92;
  Canvas canvas(frame);
  // Wallpaper: a banded vertical gradient.
  for (int y = 0; y < scene.height; ++y) {
    // Band runs from 0 to 47 down the screen, so the colour steps every height / 48 rows.
    const int band = y * 48 / scene.height;
    canvas.Fill({0, y, scene.width, 1}, Rgb(24 + band, 70 - band, 120 - band));
  }
  // Icon grid with labels.
  const int desk = scene.height - kTaskbarHeight;
  for (int column = 0; column < 2; ++column) {
    // Icons sit on a 96-pixel grid in two columns. A row is drawn only while its 80-pixel icon and
    // label end above the taskbar, and a column that would pass the right edge is skipped.
    for (int row = 0; 16 + row * 96 + 80 < desk; ++row) {
      const int x = 24 + column * 96, y = 16 + row * 96;
      if (x + 80 > scene.width) break;
      DrawIcon(canvas, x + 16, y, 48, column * 50 + row);
      DrawText(canvas, canvas.Bounds(), x, y + 58, column * 50 + row + 900,
               std::min(10, scene.width / kGlyphWidth), 0xFFFFFFFF);
    }
  }
  // Taskbar.
  const TileRect bar{0, desk, scene.width, kTaskbarHeight};
  canvas.Fill(bar, 0xFF202024);
  // Up to six taskbar icons 40 pixels apart, as many as fit in the width.
  for (int i = 0; i < 6 && 12 + i * 40 + 24 < scene.width; ++i) {
    DrawIcon(canvas, 12 + i * 40, desk + 8, 24, 700 + i);
  }
  DrawText(canvas, canvas.Bounds(), scene.width - 60, desk + 13, 4242, 5,
           0xFFFFFFFF);
  // Windows are painted in vector order, so later windows cover earlier ones.
  for (const SceneWindow& w : scene.windows) DrawWindow(canvas, w);
}

// No clipping: the rectangle must lie inside the frame. Each pixel's colour depends only on the
// seed and its position, and alpha is opaque.
void PaintNoise(Frame& frame, const TileRect& rect, uint32_t seed) {
  Canvas canvas(frame);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      canvas.Set(x, y, 0xFF000000 | Mix(seed ^ Mix(uint32_t(y) * 65599 + x)));
    }
  }
}

}  // namespace solvanexus::bench
