#ifndef SOLVANEXUS_SESSION_SESSION_REQUEST_H_
#define SOLVANEXUS_SESSION_SESSION_REQUEST_H_

#include <filesystem>
#include <string>

namespace solvanexus {

// The synthetic screens a built-in loopback Host shows instead of the
// desktop.
enum class SyntheticScene {
  kPhoto,          // A moving photo-like picture.
  kScroll,         // A text page scrolling upwards.
  kDesktop,        // A static desktop whose buttons change when clicked.
  kMotionDesktop,  // That desktop with a moving photo panel.
  kMixed,  // Text, a photo panel and a moving box; the canvas grows once.
};

// Host-side parameters of a synthetic session.
struct SyntheticParameters {
  SyntheticScene scene = SyntheticScene::kMixed;
  // False for the one test that measures the fixed two-update window.
  bool adaptive = true;
  // The full refresh every 30 s that LAN sessions make, asked for by one
  // extended test.
  bool periodic_refresh = false;
  // Stream the real screen instead of a synthetic one.
  bool real_screen = false;
};

// What one session is asked to do, filled by the interface (or the loopback
// harness) and owned by the session thread. The secrets are wiped when the
// session ends.
struct SessionRequest {
  bool host = true;
  bool internet = false;
  // A built-in loopback test: no real screen, no prompts, loopback only.
  bool synthetic = false;
  // The normalised 8-character access code; may be empty for an
  // invitation-based LAN session.
  std::string access_code;

  // Host: the private IPv4 address to listen on (LAN).
  std::string address;
  // Host: where the invitation (LAN) or, in a synthetic session, the
  // Internet ID (relay) is written; empty for none.
  std::filesystem::path invitation_path;
  SyntheticParameters test;

  // Viewer: the Host's address (LAN) or Internet ID.
  std::string target;
  // Viewer: from an invitation; used when there is no access code.
  std::string certificate_pin;
  std::string invitation_token;
  // Viewer: record the target in the address book once the first update
  // is shown.
  bool remember = false;
  // Viewer: the Host's local login; empty user for code-only login.
  std::string local_user;
  std::string local_password;
  // Viewer: the club account's token for a permanent ("K…") Internet ID;
  // empty when signed out.
  std::string account_token;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_SESSION_REQUEST_H_
