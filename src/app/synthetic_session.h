#ifndef SOLVANEXUS_APP_SYNTHETIC_SESSION_H_
#define SOLVANEXUS_APP_SYNTHETIC_SESSION_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_request.h"

namespace solvanexus {

// One side of a built-in loopback session, as its switch names it.
struct SyntheticSwitch {
  bool host = false;          // "...-host" (and "--relay-desktop-host").
  bool relay = false;         // "--relay-...".
  bool slow = false;          // "--slow-...".
  bool click = false;         // "-click-": clicks are timed.
  bool idle_click = false;    // "-idle-click-": the first click waits 31 s.
  bool motion_click = false;  // "-motion-click-": clicks at the origin.
  bool reference = false;     // "-reference-": the platform JPEG path.
  bool desktop = false;       // "--relay-desktop-host": the real screen.
  SyntheticParameters test;   // The Host's screen.
};

// Every switch of a loopback session side, in the order they are matched.
const std::vector<std::string_view>& SyntheticSwitches();

// The flags of one of those switches.
SyntheticSwitch ParseSyntheticSwitch(std::string_view name);

// Clicks a click test makes; its target count is one more.
inline constexpr int kTestClicks = 20;

// Updates a side must send (Host) or show (Viewer): clicks + 1 in click
// tests, 90 in slow tests, 120 in relay tests, 900 otherwise.
int TargetCount(const SyntheticSwitch& side);

// The fixed chat line both sides send: Cyrillic ending in an emoji, so the
// chat carries four-byte UTF-8.
inline constexpr char kTestChatText[] = "Проверка связи 👋";
// The access code both processes use.
inline constexpr char kTestAccessCode[] = "TEST2345";

// What one side measured, as its report shows it.
struct SessionReport {
  double tcp_relay_rtt_ms = 0;
  std::uint64_t feedback_updates = 0;
  double capture_ms = 0, diff_ms = 0, queue_ms = 0, write_ms = 0;
  double paint_ms = 0, ui_ms = 0;
  std::uint64_t painted = 0;
  std::uint64_t post_initial_bytes = 0;
  double encode_ms = 0, decode_ms = 0;
  double host_button_to_send_mean_ms = 0;
  std::vector<double> click_samples_ms;  // In the order measured.
  bool ok = false;
  std::uint64_t max_pending_video_bytes = 0, rebuilt_candidates = 0;
  std::uint64_t cursor_updates = 0, chat_received = 0;
  std::uint64_t sent = 0, displayed = 0;
  std::uint64_t inputs_validated_but_not_injected = 0, video_bytes = 0;
  std::uint64_t max_frames_in_flight = 0;
  double average_frame_ack_ms = 0;
  double seconds = 0;
  std::string error;
};

// Median (element ⌊n/2⌋ of the sorted samples) and 95th percentile
// (element ⌈95n/100⌉ − 1); 0 without samples.
double ClickMedian(std::vector<double> samples);
double ClickP95(std::vector<double> samples);

// The report object, members in their fixed order, no trailing newline.
std::string SessionReportJson(const SessionReport& report);

// A valid code that is not the test code.
inline constexpr char kWrongTestAccessCode[] = "WRNG2345";

// "--relay-test-reject": joins the relay ID in `exchange` with a wrong code;
// true when the handshake did not admit us. Throws "Invalid relay
// fixture".
bool RejectedWithWrongCode(const std::filesystem::path& exchange);

// {"ok":…,"synthetic_only":true,"wrong_code_rejected":…}.
std::string RejectReportJson(bool rejected);

// Limits of a run; tests shorten them.
struct SyntheticRunOptions {
  std::chrono::milliseconds limit{110'000};
  // After the Host has sent its count, how long it lets the Viewer leave
  // first before it stops by itself.
  std::chrono::milliseconds host_linger{3'000};
  std::optional<int> target;  // Replaces TargetCount.
  int clicks = kTestClicks;
  // How long the Viewer waits for the Host's exchange file to hold an
  // invitation or a relay ID (both sides may be started at once).
  std::chrono::milliseconds exchange_wait{10'000};
};

// Runs one side of a loopback session: the Host writes its invitation or
// relay ID to `exchange`, the Viewer reads it; both write their report to
// `report`. Returns 0 when the report's "ok" is true, else 1. Set-up
// failures ("Invalid relay fixture", "Session test cannot connect outside
// loopback") are reported like session errors; "Cannot create test report"
// propagates.
int RunSyntheticSession(std::string_view name,
                        const std::filesystem::path& exchange,
                        const std::filesystem::path& report,
                        const SyntheticRunOptions& options = {});

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_SYNTHETIC_SESSION_H_
