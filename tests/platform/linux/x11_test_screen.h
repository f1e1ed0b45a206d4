#ifndef SOLVANEXUS_TESTS_PLATFORM_LINUX_X11_TEST_SCREEN_H_
#define SOLVANEXUS_TESTS_PLATFORM_LINUX_X11_TEST_SCREEN_H_

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace solvanexus::testing {

// A private Xvfb server on a display number it picks itself (never an
// existing display), with a drawing connection to it. Stopped with the
// object. Throws std::runtime_error when Xvfb cannot start.
class X11TestScreen {
 public:
  X11TestScreen(int width = 640, int height = 480);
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

  // Waits until the server has handled every request so far.
  void Sync() { XSync(display_, False); }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_PLATFORM_LINUX_X11_TEST_SCREEN_H_
