#ifndef SOLVANEXUS_SESSION_SYNTHETIC_SCREEN_H_
#define SOLVANEXUS_SESSION_SYNTHETIC_SCREEN_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/screen_capturer.h"
#include "session/session_request.h"

namespace solvanexus {

// The latest button event the Host has received: how many so far and where
// the last one was (x × 65536 + y in the 0..65535 input space).
struct ClickSnapshot {
  std::uint32_t count = 0;
  std::uint32_t position = 0;
};

// Size of every synthetic screen (the mixed scene grows once, to 1366 × 768,
// after kMixedGrowCapture captures).
inline constexpr int kSyntheticWidth = 1280;
inline constexpr int kSyntheticHeight = 720;
inline constexpr int kMixedGrowCapture = 60;

// The square buttons of the desktop scenes, kSyntheticButton pixels wide:
// one at the centre and one at the top-left corner. Each click changes the
// colour of the button under it (or, in the motion scene, nearest to it),
// so a Viewer sees its click come back as a changed pixel at the point it
// clicked.
inline constexpr int kSyntheticButton = 48;

// A screen drawn by the program for loopback sessions, behind the capture
// interface: `scene` picks the picture, `clicks` (called on the capturing
// thread before each capture) tells the desktop scenes about clicks. Frames
// carry the preset's JPEG quality; the no-new-picture case is reported when
// nothing changed since the frame the caller passes as its reference.
std::unique_ptr<ScreenCapturer> MakeSyntheticScreen(
    SyntheticScene scene, std::function<ClickSnapshot()> clicks);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_SYNTHETIC_SCREEN_H_
