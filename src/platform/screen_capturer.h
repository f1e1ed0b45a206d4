#ifndef SOLVANEXUS_PLATFORM_SCREEN_CAPTURER_H_
#define SOLVANEXUS_PLATFORM_SCREEN_CAPTURER_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "video/frame.h"
#include "video/region_planner.h"

namespace solvanexus {

// The step of the fast (damage-hinted) capture path that ran last. The
// session statistics carry it as a number (`CaptureStageStatus`); a failure
// leaves the stage of the step that failed.
enum class CaptureStage {
  kNone,             // The fast path has not run yet.
  kInitialize,       // Opening the fast path (shared memory, damage).
  kDimensions,       // Screen size against the capture size.
  kAcquire,          // Reading what changed since the last capture.
  kEmbeddedPointer,  // The pointer would be part of the picture.
  kTexture,          // Reading the pixels of the screen.
  kFastPath,         // The last fast capture succeeded.
};

// "initialize", "dimensions", "acquire", "embedded_pointer", "texture",
// "dxgi" for kFastPath and "" for kNone.
std::string_view CaptureStageName(CaptureStage stage);

// The statistics number: embedded_pointer 1, dimensions 2, initialize 3,
// acquire 4, texture 5, anything else 0.
int CaptureStageStatus(CaptureStage stage);

// Largest number of move candidates one capture reports.
inline constexpr int kMaxMoveCandidates = 64;

struct CaptureRequest {
  QualityPreset preset = QualityPreset::kHigh;
  // Skip the fast path and take the whole screen the plain way.
  bool force_plain = false;
  // The caller's reference frame, or null. Hints and the no-new-picture
  // case are given only when this is the very frame the last capture
  // returned (the caller still holds it as its reference, unchanged);
  // anything else yields a whole picture without hints.
  const Frame* reference = nullptr;
};

struct CaptureResult {
  // The picture at the preset size, alpha 255, without the pointer. In the
  // no-new-picture case this is the frame of the last capture.
  FramePtr frame;
  // Nothing changed since `reference`: send nothing this cycle.
  bool unchanged = false;
  // The picture came from the fast path (the statistics' "dxgi used").
  bool fast_path = false;
  // Where the picture may differ from `reference` (for `ComputeDamage`);
  // empty means compare everything. Inside the frame, at most 128.
  std::vector<BoxRect> hints;
  // Windows that moved, in frame coordinates; at most 64, each verified
  // against the pixels by the planner before use.
  std::vector<MoveCandidate> moves;
  // The fast path's stage after this capture.
  CaptureStage stage = CaptureStage::kNone;
};

// The primary screen of this computer, or a synthetic screen in test
// sessions. Not thread-safe: one capturer belongs to one thread (the
// streaming thread, or the local preview worker).
class ScreenCapturer {
 public:
  virtual ~ScreenCapturer() = default;

  // One capture. The fast path delivers a whole picture when it has no
  // cache (first capture, after an error, after a screen size change),
  // else copies only the changed areas into its cache; a failure there
  // falls back to `CapturePlain` and the fast path is retried no sooner
  // than `CapturerOptions::retry_delay` later. Errors of the plain path are
  // thrown as std::runtime_error and end the session.
  virtual CaptureResult Capture(const CaptureRequest& request) = 0;

  // The whole screen the plain way, scaled to the preset's capture size
  // (`CaptureSize`). Throws "Screen dimensions unavailable", "Screen DC
  // unavailable" (no display) or "Desktop capture failed".
  virtual FramePtr CapturePlain(QualityPreset preset) = 0;

  // Candidates from top-level windows that moved since the previous call,
  // as (new rectangle, old top-left corner); at most 64. Empty when the
  // capture size differs from the screen size (scaled pictures).
  virtual std::vector<MoveCandidate> WindowMoves(int capture_width,
                                                 int capture_height) = 0;
};

struct CapturerOptions {
  // The X display to open; empty means $DISPLAY.
  std::string display;
  // Pause before the fast path is tried again after a failure.
  std::chrono::milliseconds retry_delay{3000};
  // Test fault: the fast path fails at this stage every time it gets there
  // (kNone: never).
  CaptureStage fail_at = CaptureStage::kNone;
};

// The capturer of this computer's primary screen. Throws std::runtime_error
// naming what is missing when there is no screen to capture (no X display,
// a Wayland session without X11).
std::unique_ptr<ScreenCapturer> MakeScreenCapturer(
    const CapturerOptions& options = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_SCREEN_CAPTURER_H_
