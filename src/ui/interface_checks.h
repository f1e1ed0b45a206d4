#ifndef SOLVANEXUS_UI_INTERFACE_CHECKS_H_
#define SOLVANEXUS_UI_INTERFACE_CHECKS_H_

#include <filesystem>

namespace solvanexus {

// The twelve pictures the checks save, in the order they are taken.
inline constexpr const char* kInterfacePictures[] = {
    "native-dashboard.png",      "native-account.png",
    "native-internet.png",       "native-recent.png",
    "native-favorites.png",      "native-settings.png",
    "native-waiting.png",        "native-chat.png",
    "native-local-users.png",    "native-local-login.png",
    "native-dashboard-wide.png", "native-dashboard-small.png"};

// "--self-test": checks the desktop program's windows on a main window with
// the program's own forms and windows, in a private profile (the address
// book seeded with one Internet and one LAN partner) and without network:
// a session it starts is a stand-in Host that shows a relay ID at once and
// waits for its partner until ended, and no desktop-wide key is taken. In
// order: start-up, tray, account page, ID and code blocks, address book,
// settings, a waiting Host and its stop, chat, local users (management and
// sign-in), F11 doing nothing without a view, the video test showing at
// least three frames within three seconds in the main window, fullscreen
// over it (F11 in, Esc out) and no frame left once it ends, and the window
// at its widest and smallest. Saves a picture of each checked state into
// `folder` (the names above). Throws the first failed check's message, or
// "Cannot save picture". Runs on the offscreen platform when there is no
// display.
void RunInterfaceChecks(const std::filesystem::path& folder);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_INTERFACE_CHECKS_H_
