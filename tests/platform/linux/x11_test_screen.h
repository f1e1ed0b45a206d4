#ifndef SOLVANEXUS_TESTS_PLATFORM_LINUX_X11_TEST_SCREEN_H_
#define SOLVANEXUS_TESTS_PLATFORM_LINUX_X11_TEST_SCREEN_H_

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace solvanexus::testing {

// A private Xvfb server on a display number it picks itself (never an
// existing display), with a drawing connection to it. Stopped with the
// object. Throws std::runtime_error when Xvfb cannot start.
class X11TestScreen {
 public:
  // `without`: extensions the server leaves out ("RENDER", "MIT-SHM").
  explicit X11TestScreen(int width = 640, int height = 480,
                         const std::vector<std::string>& without = {});
  ~X11TestScreen();
  X11TestScreen(const X11TestScreen&) = delete;
  X11TestScreen& operator=(const X11TestScreen&) = delete;

  // ":N", for the code under test.
  const std::string& name() const { return name_; }
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  // Fills a rectangle of the root window with 0xRRGGBB and waits until the
  // server has drawn it.
  void Fill(int x, int y, int width, int height, uint32_t rgb);

  // A mapped window (no window manager moves it) filled with 0xRRGGBB.
  Window OpenWindow(int x, int y, int width, int height, uint32_t rgb);

  // Ends the server now (as when the desktop session ends).
  void Stop();

  // A mapped child window of `parent` at (x, y) filled with 0xRRGGBB.
  Window OpenChild(Window parent, int x, int y, int width, int height,
                   uint32_t rgb);

  // Sets the root's _NET_CLIENT_LIST_STACKING, as a window manager does.
  void SetClientList(const std::vector<Window>& windows);

  // Waits until the server has handled every request so far.
  void Sync() { XSync(display_, False); }

  // Gives the keycode that now types the keysym named `key` the keysyms
  // named in `keysyms` (groups of two: plain and shifted).
  void MapKey(const std::string& key, const std::vector<std::string>& keysyms);
  // The keycode that types the keysym named `key`, 0 when none does.
  int KeycodeOf(const std::string& key);
  // Loads the XKB keyboard layout `layout` ("ru", "fr") with setxkbmap.
  void SetLayout(const std::string& layout);
  // Makes keyboard group `group` (0 first) the locked one.
  void LockGroup(int group);
  // Gives the screen and its one monitor a new size through RandR, as a
  // display settings change does.
  void Resize(int width, int height);
  // Shows the cursor font's shape `shape` over the root window.
  void SetRootCursor(unsigned shape);
  // Shows a two-colour cursor over the root window: red in its left half,
  // blue in the right, its top row transparent, hotspot (1, 2).
  void SetRootTestCursor(int width, int height);

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// A focused window covering the screen that records the input it gets:
// "press 1 at 10,20", "release 3 at 0,0", "key a", "up Shift_L".
class InputTestWindow {
 public:
  explicit InputTestWindow(X11TestScreen& screen);
  // The first `count` events from now on (waits for them, at most 10 s).
  std::vector<std::string> Events(size_t count);

 private:
  X11TestScreen& screen_;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_PLATFORM_LINUX_X11_TEST_SCREEN_H_
