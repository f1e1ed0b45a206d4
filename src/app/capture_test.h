#ifndef SOLVANEXUS_APP_CAPTURE_TEST_H_
#define SOLVANEXUS_APP_CAPTURE_TEST_H_

#include <string>

#include "platform/screen_capturer.h"
#include "platform/screen_marker.h"

namespace solvanexus {

// The "--capture-test" checks against the real screen: a first whole
// capture, idle captures elided as "no new picture", a marker square shown
// twice and captured as a changed region whose hints rebuild the new
// picture from the old one, and a forced plain capture that sees the marker.
// Returns {"ok":true,"idle_frames_elided":N,"dxgi_used":…,
// "gdi_fallback":true,"capture_status":"…"}; throws std::runtime_error
// naming the failed check.
std::string RunCaptureTest(ScreenCapturer& capturer, ScreenMarker& marker);

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_CAPTURE_TEST_H_
