/*
 * Draws a synthetic screen for loopback sessions and serves it through the capture interface. A
 * deterministic hash feeds value noise and fractal noise, which make a photo-like texture. That
 * texture, a text page and a desktop backdrop are each built once on first use and are only read
 * after that. Each capture first calls Advance, which polls clicks and steps the motion counter.
 * Render then copies windows of those pictures into a pooled frame and paints the two buttons over
 * them.
 */
#include "session/synthetic_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "video/frame_pool.h"

namespace solvanexus {
namespace {

constexpr int kTextureWidth = 2048;
constexpr int kTextureHeight = 1024;
constexpr int kPageHeight = 2048;
constexpr int kGrownWidth = 1366;
constexpr int kGrownHeight = 768;

// Mixes the coordinates and seed with multiplications and xor-shifts; it is a pure function, so
// every run draws the same pictures.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

// Smooth value noise in 0..1 with lattice cells of `cell` pixels.
float ValueNoise(int x, int y, int cell, uint32_t seed) {
  // Worked example: for cell 128 and x = 192, cx = 1, fx = 0.5 and the smoothstep weight sx = 0.25
  // × 2 = 0.5, halfway between the two lattice corners.
  const int cx = x / cell;
  const int cy = y / cell;
  const float fx = float(x % cell) / cell;
  const float fy = float(y % cell) / cell;
  const float sx = fx * fx * (3 - 2 * fx);
  const float sy = fy * fy * (3 - 2 * fy);
  auto at = [&](int ix, int iy) {
    return float(Hash(ix, iy, seed) & 0xFFFF) / 65535.0f;
  };
  const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
  const float bottom =
      at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Several octaves of noise: detail at every scale, as in a photograph.
float Fractal(int x, int y, uint32_t seed) {
  float sum = 0;
  float weight = 0.5f;
  // Six octaves, with cells 128 down to 4. The weights 0.5, 0.275 and so on sum to about 1.08,
  // which is why the result is clamped. Offsetting the seed by the cell size gives each octave its
  // own pattern.
  for (int cell = 128; cell >= 4; cell /= 2, weight *= 0.55f) {
    sum += weight * ValueNoise(x, y, cell, seed + cell);
  }
  return std::clamp(sum, 0.0f, 1.0f);
}

uint8_t Channel(float value) {
  return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

void Put(uint8_t* pixel, uint32_t bgra) {
  std::memcpy(pixel, &bgra, 4);  // Little-endian: B, G, R, A.
}

// A landscape-like picture: a sky, a horizon and textured ground, wider and
// taller than any screen so that a moving window into it shows new detail.
const std::vector<uint8_t>& PhotoTexture() {
  // Built once, on the first call, as 2048 × 1024 BGRA pixels (8 MiB) stored row by row.
  static const std::vector<uint8_t> texture = [] {
    std::vector<uint8_t> pixels(size_t(kTextureWidth) * kTextureHeight * 4);
    for (int y = 0; y < kTextureHeight; ++y) {
      for (int x = 0; x < kTextureWidth; ++x) {
        const float detail = Fractal(x, y, 1);
        const float tint = ValueNoise(x, y, 256, 77);
        // Sensor grain: every pixel a little different, as in a photo.
        const uint32_t grain = Hash(x, y, 11);
        // Per channel, four grain bits chosen by `shift`, minus 8, give an offset from −8 to +7.
        auto noisy = [&](float value, int shift) {
          return Channel(value + float(grain >> shift & 15) - 8);
        };
        // The horizon row wavers with the tint between 0.4 and 0.55 of the height, that is between
        // rows 409.6 and 563.2.
        const float horizon = kTextureHeight * (0.4f + 0.15f * tint);
        uint8_t* p = &pixels[(size_t(y) * kTextureWidth + x) * 4];
        if (y < horizon) {
          const float clouds = detail * detail;
          p[0] = noisy(200 + 55 * clouds, 0);
          p[1] = noisy(140 + 100 * clouds + 20 * tint, 4);
          p[2] = noisy(80 + 160 * clouds, 8);
        } else {
          const float depth = (y - horizon) / (kTextureHeight - horizon);
          p[0] = noisy(30 + 60 * detail * (1 - depth), 0);
          p[1] = noisy(70 + 110 * detail + 40 * tint, 4);
          p[2] = noisy(50 + 120 * tint * detail + 60 * depth, 8);
        }
        p[3] = 255;
      }
    }
    return pixels;
  }();
  return texture;
}

// Copies a width × height window of the photo starting at (sx, sy) (both
// wrapping around) to (dx, dy) of `frame`.
void DrawPhoto(Frame& frame, int dx, int dy, int width, int height, int sx,
               int sy) {
  // Copies each row in runs that end at the texture's right edge. For example, with tx = 2000 and
  // width 480 a row takes 48 pixels, then 432 pixels from column 0. The destination rectangle must
  // lie inside `frame`, because nothing here clips it.
  const auto& texture = PhotoTexture();
  for (int y = 0; y < height; ++y) {
    const int ty = (sy + y) % kTextureHeight;
    uint8_t* out = frame.row(dy + y) + size_t(dx) * 4;
    for (int x = 0; x < width;) {
      const int tx = (sx + x) % kTextureWidth;
      const int run = std::min(width - x, kTextureWidth - tx);
      std::memcpy(out + size_t(x) * 4,
                  &texture[(size_t(ty) * kTextureWidth + tx) * 4],
                  size_t(run) * 4);
      x += run;
    }
  }
}

// The part of the box inside the frame; boxes start inside it.
void FillBox(Frame& frame, int left, int top, int width, int height,
             uint32_t bgra) {
  FillRect(frame,
           {left, top, std::min(width, frame.width - left),
            std::min(height, frame.height - top)},
           bgra);
}

// Lines of word-like glyph runs, dark on white: what a document looks like
// to the codecs (few colours, sharp edges).
const Frame& TextPage() {
  static const Frame page = [] {
    Frame frame = NewFrame(kGrownWidth, kPageHeight);
    FillBox(frame, 0, 0, frame.width, frame.height, 0xFFFFFFFF);
    constexpr int kLine = 18;
    for (int line = 0; (line + 1) * kLine <= kPageHeight; ++line) {
      int x = 40;
      const int top = line * kLine + 4;
      // Lines end somewhere from 700 to 1199 pixels, but a word started before that point is
      // finished. A last glyph therefore starts at most at 1198 + 63 = 1261, which is inside the
      // 1366-pixel page.
      const int width = 700 + int(Hash(line, 0, 5) % 500);
      while (x < width) {
        const int letters = 2 + int(Hash(line, x, 9) % 9);
        for (int letter = 0; letter < letters; ++letter, x += 7) {
          const uint32_t shape = Hash(line, x, 3);
          // The hash's low 30 bits form a glyph 5 pixels wide and 6 rows tall, with its rows 2
          // pixels apart. It covers rows top + 2 to top + 12, which stay within its 18-row line.
          for (int bit = 0; bit < 30; ++bit) {
            if (shape >> bit & 1) {
              Put(frame.row(top + 2 + bit / 5 * 2) + size_t(x + bit % 5) * 4,
                  0xFF202428);
            }
          }
        }
        x += 7;
      }
    }
    return frame;
  }();
  return page;
}

// The static part of the desktop scenes: a backdrop, a task bar and two
// document windows.
const Frame& DesktopBase() {
  static const Frame base = [] {
    Frame frame = NewFrame(kSyntheticWidth, kSyntheticHeight);
    for (int y = 0; y < frame.height; ++y) {
      // Read as BGRA, blue grows from 120 to 209 and green from 70 to 129 down the 720 rows, while
      // red stays at 40.
      const uint32_t shade = 0xFF000000u | uint32_t(120 + y / 8) |
                             uint32_t(70 + y / 12) << 8 | 40u << 16;
      FillBox(frame, 0, y, frame.width, 1, shade);
    }
    FillBox(frame, 0, frame.height - 36, frame.width, 36, 0xFF2B2B2B);
    const Frame& page = TextPage();
    // Each window is a 24-row title bar above content copied from the page's top-left corner. The
    // second window's rows, 396 to 619, lie below the first window's rows, 36 to 319.
    for (const auto [left, top, width, height] :
         {std::array{60, 60, 460, 260}, std::array{200, 420, 380, 200}}) {
      FillBox(frame, left, top - 24, width, 24, 0xFF704020);
      for (int y = 0; y < height; ++y) {
        std::memcpy(frame.row(top + y) + size_t(left) * 4, page.row(y),
                    size_t(width) * 4);
      }
    }
    return frame;
  }();
  return base;
}

constexpr std::array<uint32_t, 4> kButtonColours = {0xFF2040E0, 0xFF20C040,
                                                    0xFFE06020, 0xFF20D0E0};

class SyntheticScreen final : public ScreenCapturer {
 public:
  SyntheticScreen(SyntheticScene scene, std::function<ClickSnapshot()> clicks)
      : scene_(scene), clicks_(std::move(clicks)) {}

  // Reports `unchanged` only when the scene did not move and the caller's reference is the last
  // frame itself. If nothing moved but the caller holds a different frame, the last frame is
  // returned again as a normal result, without rendering.
  CaptureResult Capture(const CaptureRequest& request) override {
    const bool changed = Advance();
    CaptureResult result;
    if (!changed && last_ && request.reference == last_.get()) {
      result.frame = last_;
      result.unchanged = true;
      return result;
    }
    if (changed || !last_) last_ = Render(request.preset);
    result.frame = last_;
    return result;
  }

  // Steps the scene just as Capture does, but always renders a new frame and leaves `last_` as it
  // was.
  FramePtr CapturePlain(QualityPreset preset) override {
    Advance();
    return Render(preset);
  }

  std::vector<MoveCandidate> WindowMoves(int, int) override { return {}; }

 private:
  // Moves the scene on by one capture; true when the picture changed.
  bool Advance() {
    ++captures_;
    bool changed = false;
    if (clicks_) {
      const ClickSnapshot clicks = clicks_();
      // Only the count is compared, so a count that goes from 3 to 5 between captures makes a
      // single press, at the last position.
      if (clicks.count != clicks_seen_) {
        clicks_seen_ = clicks.count;
        PressButton(clicks.position);
        changed = true;
      }
    }
    if (scene_ != SyntheticScene::kDesktop) {
      motion_ += 1;
      changed = true;
    }
    return changed;
  }

  int width() const {
    // captures_ is incremented before rendering, so the 61st capture is the first one drawn at
    // 1366 × 768.
    return scene_ == SyntheticScene::kMixed && captures_ > kMixedGrowCapture
               ? kGrownWidth
               : kSyntheticWidth;
  }
  int height() const {
    return width() == kGrownWidth ? kGrownHeight : kSyntheticHeight;
  }

  // The centre button (index 0) or the corner one (index 1).
  std::array<int, 2> ButtonCorner(int index) const {
    if (index == 1) return {0, 0};
    // At 1280 × 720 the centre button's top-left corner is (616, 336); on the grown screen it is
    // (659, 360).
    return {width() / 2 - kSyntheticButton / 2,
            height() / 2 - kSyntheticButton / 2};
  }

  void PressButton(uint32_t position) {
    // Scales the 0..65535 input space to pixels; for example, x = 32768 at width 1280 gives 640.
    const int x = int(position >> 16) * width() / 65536;
    const int y = int(position & 0xFFFF) * height() / 65536;
    auto distance = [&](int index) {
      const auto [left, top] = ButtonCorner(index);
      return std::abs(left + kSyntheticButton / 2 - x) +
             std::abs(top + kSyntheticButton / 2 - y);
    };
    // The press goes to the button whose centre is nearer, measured as horizontal plus vertical
    // distance. A tie goes to the centre button.
    ++presses_[distance(1) < distance(0) ? 1 : 0];
  }

  // Every scene draws every pixel, so a reused buffer needs no clearing.
  FramePtr Render(QualityPreset preset) {
    Frame picture = pool_.Take(width(), height());
    Frame* const frame = &picture;
    frame->jpeg_quality = PresetInfo(preset).jpeg_quality;
    // Per step, the photo window moves 5 pixels right and 3 down, and the page scrolls 6 rows;
    // both wrap at the texture or page size.
    const int step = int(motion_);
    switch (scene_) {
      case SyntheticScene::kPhoto:
        DrawPhoto(*frame, 0, 0, frame->width, frame->height, step * 5,
                  step * 3);
        break;
      case SyntheticScene::kScroll: {
        const Frame& page = TextPage();
        for (int y = 0; y < frame->height; ++y) {
          std::memcpy(frame->row(y), page.row((y + step * 6) % kPageHeight),
                      size_t(frame->width) * 4);
        }
        break;
      }
      case SyntheticScene::kDesktop:
      case SyntheticScene::kMotionDesktop:
        // The desktop scenes never grow, so the frame and DesktopBase are both 1280 × 720 and the
        // whole buffer can be copied at once.
        std::memcpy(frame->pixels.data(), DesktopBase().pixels.data(),
                    frame->pixels.size());
        if (scene_ == SyntheticScene::kMotionDesktop) {
          DrawPhoto(*frame, 760, 80, 480, 240, step * 4, step * 2);
        }
        break;
      case SyntheticScene::kMixed: {
        const Frame& page = TextPage();
        for (int y = 0; y < frame->height; ++y) {
          std::memcpy(frame->row(y), page.row(y), size_t(frame->width) * 4);
        }
        DrawPhoto(*frame, frame->width - 520, 40, 480, 300, step * 4, step);
        // A 64-pixel box moves 8 pixels right per step, wraps before the right edge, and switches
        // to the next colour every 16 steps.
        FillBox(*frame, (step * 8) % (frame->width - 64), frame->height - 120,
                64, 64, kButtonColours[(step / 16) % 4]);
        break;
      }
    }
    // The buttons are painted after every scene, so each click's colour change shows in all
    // scenes.
    for (int index = 0; index < 2; ++index) {
      const auto [left, top] = ButtonCorner(index);
      FillBox(*frame, left, top, kSyntheticButton, kSyntheticButton,
              kButtonColours[presses_[index] % kButtonColours.size()]);
    }
    return pool_.Share(std::move(picture));
  }

  const SyntheticScene scene_;
  const std::function<ClickSnapshot()> clicks_;
  std::uint64_t captures_ = 0;
  std::uint64_t motion_ = 0;
  std::uint32_t clicks_seen_ = 0;
  std::array<std::uint32_t, 2> presses_{};
  FramePool pool_;
  FramePtr last_;
};

}  // namespace

std::unique_ptr<ScreenCapturer> MakeSyntheticScreen(
    SyntheticScene scene, std::function<ClickSnapshot()> clicks) {
  return std::make_unique<SyntheticScreen>(scene, std::move(clicks));
}

}  // namespace solvanexus
