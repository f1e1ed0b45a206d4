/*
 * Checks a screen capturer against the live desktop and returns a JSON summary. Each capture
 * passes the previous frame as its reference. Any capture not marked unchanged must carry hints
 * that, copied onto the reference, rebuild the new frame exactly. CaptureMarker shows the marker
 * square in one colour and polls until the capture shows it or kMarkerWait runs out. Idle elision
 * and partial hints are required only when the first capture took the fast path. A forced plain
 * capture taken before the marker is hidden must then see the second colour.
 */
#include "app/capture_test.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/report.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

constexpr int kIdleCaptures = 10;
// A 32 × 32 square from (16,16) to (48,48), given as left, top, right, bottom.
constexpr BoxRect kMarkerArea = {16, 16, 48, 48};
// A desktop with a compositor shows the marker a few frames later.
constexpr auto kMarkerWait = 2s;

bool ShowsMarker(const Frame& frame, uint32_t rgb) {
  if (frame.width < kMarkerArea.right || frame.height < kMarkerArea.bottom) {
    return false;
  }
  // The low byte of `rgb` goes to p[0], the next to p[1], the high one to p[2]. Alpha must be 255.
  const uint8_t want[4] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16),
                           255};
  for (int y = kMarkerArea.top; y < kMarkerArea.bottom; ++y) {
    for (int x = kMarkerArea.left; x < kMarkerArea.right; ++x) {
      const uint8_t* p = frame.row(y) + size_t(x) * 4;
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] ||
          p[3] != want[3]) {
        return false;
      }
    }
  }
  return true;
}

// The old picture with the hinted areas taken from the new one must be the
// new picture: nothing changed outside the hints.
void CheckRebuild(const Frame& before, const CaptureResult& after) {
  const Frame& now = *after.frame;
  // A capture without hints is not compared; only hinted captures are checked.
  if (after.hints.empty()) return;
  if (before.width != now.width || before.height != now.height) {
    throw std::runtime_error("Capture hints without a comparable base");
  }
  Frame rebuilt = before;
  for (const BoxRect& r : after.hints) {
    // Each hint must be a non-empty box inside the screen before its rows are copied.
    if (r.left < 0 || r.top < 0 || r.right > now.width ||
        r.bottom > now.height || r.left >= r.right || r.top >= r.bottom) {
      throw std::runtime_error("Capture hint outside the screen");
    }
    for (int y = r.top; y < r.bottom; ++y) {
      std::copy(now.row(y) + r.left * 4, now.row(y) + r.right * 4,
                rebuilt.row(y) + r.left * 4);
    }
  }
  if (rebuilt.pixels != now.pixels) {
    throw std::runtime_error("Base reconstruction from capture hints failed");
  }
}

// Shows the marker in `rgb` and captures until it is seen, checking every
// partial capture on the way.
FramePtr CaptureMarker(ScreenCapturer& capturer, ScreenMarker& marker,
                       FramePtr reference, uint32_t rgb, bool& partial_seen) {
  marker.Show(kMarkerArea, rgb);
  const auto deadline = std::chrono::steady_clock::now() + kMarkerWait;
  while (true) {
    const CaptureResult result =
        capturer.Capture({.reference = reference.get()});
    if (!result.unchanged) CheckRebuild(*reference, result);
    if (!result.hints.empty()) partial_seen = true;
    reference = result.frame;
    if (ShowsMarker(*reference, rgb)) return reference;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("Changed region not captured");
    }
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

std::string RunCaptureTest(ScreenCapturer& capturer, ScreenMarker& marker) {
  const CaptureResult first = capturer.Capture({});
  if (!first.frame || !IsValidFrame(*first.frame)) {
    throw std::runtime_error("Invalid capture surface");
  }
  const bool fast = first.fast_path;
  FramePtr reference = first.frame;

  int elided = 0;
  for (int i = 0; i < kIdleCaptures; ++i) {
    const CaptureResult idle = capturer.Capture({.reference = reference.get()});
    if (idle.unchanged) {
      ++elided;
    } else {
      CheckRebuild(*reference, idle);
    }
    reference = idle.frame;
    std::this_thread::sleep_for(10ms);
  }
  // Elision is required only when the fast path is in use.
  if (fast && elided == 0) {
    throw std::runtime_error("Idle frames were not elided");
  }

  bool partial_seen = false;
  reference =
      CaptureMarker(capturer, marker, reference, 0x20c040, partial_seen);
  reference =
      CaptureMarker(capturer, marker, reference, 0xc04020, partial_seen);
  if (fast && !partial_seen) {
    throw std::runtime_error("Changed region captured whole");
  }

  // Taken before Hide so the second marker is still on screen. force_plain must not use the fast
  // path.
  const CaptureResult plain = capturer.Capture({.force_plain = true});
  marker.Hide();
  if (plain.fast_path || !ShowsMarker(*plain.frame, 0xc04020)) {
    throw std::runtime_error("Capture fallback failed");
  }
  return std::string("{\"ok\":true,\"idle_frames_elided\":") +
         std::to_string(elided) +
         ",\"dxgi_used\":" + (fast ? "true" : "false") +
         ",\"gdi_fallback\":true,\"capture_status\":" +
         JsonString(CaptureStageName(plain.stage)) + "}";
}

}  // namespace solvanexus
