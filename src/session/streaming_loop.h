#ifndef SOLVANEXUS_SESSION_STREAMING_LOOP_H_
#define SOLVANEXUS_SESSION_STREAMING_LOOP_H_

#include <chrono>
#include <cstdint>

#include "platform/screen_capturer.h"
#include "session/host_context.h"
#include "video/region_planner.h"

namespace solvanexus {

// Time constants of the streaming loop; tests shorten some of them.
struct StreamingOptions {
  // Adaptive flow control and input-aware pacing (extended sessions, except
  // the one test that measures the fixed window).
  bool adaptive = true;
  // A full refresh every `refresh_interval` while the screen changes:
  // always in LAN sessions, in extended ones when asked for.
  bool periodic_refresh = false;
  std::chrono::milliseconds refresh_interval{30'000};
  std::chrono::milliseconds keepalive_interval{1000};
  std::chrono::milliseconds relay_rtt_interval{1000};
  // A click younger than this is echoed ahead of a full window.
  std::chrono::milliseconds echo_window{150};
  // A click younger than this makes the pacing quick.
  std::chrono::milliseconds recent_input{80};
  // Pacing: at most one update per `min_spacing`, one per `idle_spacing`
  // when nothing needs speed, `quick_spacing` after input; large updates
  // are spaced by their transmission time at `pacing_rate` bytes/s.
  std::chrono::microseconds min_spacing{16'667};
  std::chrono::microseconds idle_spacing{33'333};
  std::chrono::microseconds quick_spacing{6'000};
  std::uint64_t pacing_rate = 6'000'000;
};

// The Host's sending thread after approval. Each round: a pointer update
// (extended sessions with the view right), the window wait, the chat queue,
// a snapshot of the latest click, the capture (`capturer`; a blue 640 × 360
// placeholder in chat-only sessions, where `capturer` may be null), damage
// (tiles in extended sessions, changed bounds in LAN ones, a full refresh
// when the canvas or preset changes), the input echo (extended: only the
// region at a fresh click when the window is full), a `Keepalive` once per
// second while nothing changes, encoding (`VideoBatch`, or a `VideoPatch`
// of the changed bounds), admission (extended: a refused update is
// discarded and rebuilt from a full capture after the window wait), send,
// commit of the reference frame, and the pacing wait. Returns when a stop
// is requested; throws "Viewer frame acknowledgement timed out", send
// errors and encoder errors. Every wait wakes at once on a stop.
void RunStreamingLoop(HostContext& context, ScreenCapturer* capturer,
                      const StreamingOptions& options);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_STREAMING_LOOP_H_
