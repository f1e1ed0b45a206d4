/*
 * Starts a private Xvfb server in a child process and drives it through one Xlib connection, so
 * tests can set up screen contents, windows, keyboard maps, monitor sizes and cursors. The
 * constructor forks Xvfb, reads the display number it reports over a pipe, and connects. Stop,
 * which the destructor also runs, closes the connection, ends the child and leaves display_ null,
 * so no drawing method may be called after it. Each method that changes the server ends with Sync,
 * so the change is applied before the test looks at it. InputTestWindow opens a focused window on
 * the same connection and turns the key and button events it receives into strings.
 */
#include "platform/linux/x11_test_screen.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace solvanexus::testing {

X11TestScreen::X11TestScreen(int width, int height,
                             const std::vector<std::string>& without) {
  // fds[0] is the read end the parent keeps. fds[1] is the write end, handed to Xvfb by its number
  // through -displayfd. pipe() does not set close-on-exec, so the child still has fds[1] open
  // after execvp.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display number and writes it to the pipe when ready.
  std::vector<std::string> args = {
      "Xvfb",
      "-displayfd",
      std::to_string(fds[1]),
      "-screen",
      "0",
      std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten",
      "tcp",
      "-noreset",
      "+extension",
      "DAMAGE",
      "+extension",
      "XFIXES",
      "+extension",
      "RANDR",
      "+extension",
      "XTEST"};
  // Each name in `without` adds a pair of arguments after the fixed ones; for example {"RENDER"}
  // appends "-extension", "RENDER".
  for (const std::string& extension : without) {
    args.insert(args.end(), {"-extension", extension});
  }
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive and unchanged until execvp
  // has run.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = fork();
  // In the child the unused read end is closed. If execvp fails, _exit(127) ends the child without
  // running the parent's destructors, and its copy of fds[1] closes with it.
  if (pid_ == 0) {
    close(fds[0]);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // The parent must drop its own write end, or read() below would never see end-of-file when Xvfb
  // exits without writing, and the constructor would block forever.
  close(fds[1]);
  // The number is read one byte at a time up to a newline or end-of-file; "1\n" gives "1" and so
  // the name ":1".
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // A failed fork leaves pid_ at -1, and a server that never reported a number leaves `number`
  // empty. Either case throws, but a started child is first terminated and reaped so no stray
  // server stays behind.
  if (pid_ < 0 || number.empty()) {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // A throwing constructor runs no destructor, so the child has to be ended here by hand.
  if (display_ == nullptr) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Cannot connect to Xvfb " + name_);
  }
}

X11TestScreen::~X11TestScreen() { Stop(); }

void X11TestScreen::Stop() {
  // Stop is idempotent: after the first call pid_ is -1, so a second call or the destructor
  // returns at once.
  if (pid_ < 0) return;
  XCloseDisplay(display_);
  display_ = nullptr;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void X11TestScreen::Fill(int x, int y, int width, int height, uint32_t rgb) {
  // A GC is made and freed on each call. rgb is sent as the raw pixel value, so reading it as
  // 0xRRGGBB depends on the 24-bit screen the constructor asks for.
  GC gc = XCreateGC(display_, root(), 0, nullptr);
  XSetForeground(display_, gc, rgb);
  XFillRectangle(display_, root(), gc, x, y, width, height);
  XFreeGC(display_, gc);
  Sync();
}

Window X11TestScreen::OpenWindow(int x, int y, int width, int height,
                                 uint32_t rgb) {
  // override_redirect keeps any window manager from intercepting the map or the placement. The
  // background pixel gives the fill colour without any drawing.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;
  Window window = XCreateWindow(display_, root(), x, y, width, height, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display_, window);
  Sync();
  return window;
}

Window X11TestScreen::OpenChild(Window parent, int x, int y, int width,
                                int height, uint32_t rgb) {
  // The window has a zero-width border and rgb as its background. `parent` can be any window this
  // connection can see, including root().
  const Window window =
      XCreateSimpleWindow(display_, parent, x, y, width, height, 0, 0, rgb);
  XMapWindow(display_, window);
  Sync();
  return window;
}

void X11TestScreen::SetClientList(const std::vector<Window>& windows) {
  const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
  // Format 32 data goes to Xlib as an array of long-sized items, and a Window is a long-sized XID,
  // so the vector's storage is passed as it is. PropModeReplace replaces the whole list, and an
  // empty vector leaves an empty property.
  XChangeProperty(display_, root(), list, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(windows.data()),
                  int(windows.size()));
  Sync();
}

void X11TestScreen::MapKey(const std::string& key,
                           const std::vector<std::string>& keysyms) {
  std::vector<KeySym> values;
  for (const std::string& name : keysyms) {
    values.push_back(XStringToKeysym(name.c_str()));
  }
  if (values.empty()) values.push_back(NoSymbol);
  // Only the single keycode that now types `key` is rewritten, with values.size() keysyms per
  // keycode. For example, "a" with {"a", "A"} makes that key type a plain and A shifted. An empty
  // list becomes one NoSymbol, which clears the key.
  XChangeKeyboardMapping(
      display_, XKeysymToKeycode(display_, XStringToKeysym(key.c_str())),
      int(values.size()), values.data(), 1);
  Sync();
}

int X11TestScreen::KeycodeOf(const std::string& key) {
  // Read from the server: this connection's cached map may be stale.
  const KeySym keysym = XStringToKeysym(key.c_str());
  int min = 0, max = 0, per_keycode = 0;
  XDisplayKeycodes(display_, &min, &max);
  KeySym* map =
      XGetKeyboardMapping(display_, KeyCode(min), max - min + 1, &per_keycode);
  // The map holds (max - min + 1) rows of per_keycode keysyms, and index i belongs to keycode min
  // + i / per_keycode. With min 8 and per_keycode 2, a match at i = 5 gives keycode 10. The loop
  // stops at the first match, so the lowest keycode wins, and 0 means no keycode has the keysym.
  int found = 0;
  for (int i = 0; i < (max - min + 1) * per_keycode && found == 0; ++i) {
    if (map[i] == keysym) found = min + i / per_keycode;
  }
  XFree(map);
  return found;
}

void X11TestScreen::SetLayout(const std::string& layout) {
  // The external tool runs against this server through name_. A non-zero exit status throws.
  const std::string command = "setxkbmap -display " + name_ + " " + layout;
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("setxkbmap " + layout + " failed");
  }
  Sync();
}

void X11TestScreen::LockGroup(int group) {
  // XkbUseCoreKbd targets the core keyboard, and group is a 0-based index.
  XkbLockGroup(display_, XkbUseCoreKbd, group);
  Sync();
}

void X11TestScreen::Resize(int width, int height) {
  XRRScreenResources* resources =
      XRRGetScreenResourcesCurrent(display_, root());
  // Only the first output and the first CRTC are used. A null reply and a screen with none of
  // either both throw.
  if (resources == nullptr || resources->noutput < 1 || resources->ncrtc < 1) {
    throw std::runtime_error("No RandR output to resize");
  }
  RROutput output = resources->outputs[0];
  // A mode named, for example, "800x600test" is added for 800x600, with its refresh fields left at
  // zero. The physical size is passed as width/4 by height/4 millimetres, so 800 px becomes 200
  // mm.
  const std::string name =
      std::to_string(width) + "x" + std::to_string(height) + "test";
  XRRModeInfo info{};
  info.width = width;
  info.height = height;
  info.name = const_cast<char*>(name.c_str());
  info.nameLength = name.size();
  const RRMode mode = XRRCreateMode(display_, root(), &info);
  XRRAddOutputMode(display_, output, mode);
  // The screen must hold the monitor at every step.
  XRRSetScreenSize(display_, root(), std::max(width, DisplayWidth(display_, 0)),
                   std::max(height, DisplayHeight(display_, 0)), width / 4,
                   height / 4);
  XRRSetCrtcConfig(display_, resources, resources->crtcs[0], CurrentTime, 0, 0,
                   mode, RR_Rotate_0, &output, 1);
  // Going from 640x480 to 320x800, the screen is first 640x800, then the CRTC takes the new mode,
  // and only here does the screen shrink to exactly 320x800.
  XRRSetScreenSize(display_, root(), width, height, width / 4, height / 4);
  XRRFreeScreenResources(resources);
  Sync();
}

void X11TestScreen::SetRootCursor(unsigned shape) {
  // shape is an index into the standard cursor font, one of the XC_ constants from
  // <X11/cursorfont.h>.
  XDefineCursor(display_, root(), XCreateFontCursor(display_, shape));
  Sync();
}

void X11TestScreen::SetRootTestCursor(int width, int height) {
  Pixmap source = XCreatePixmap(display_, root(), width, height, 1);
  Pixmap mask = XCreatePixmap(display_, root(), width, height, 1);
  GC gc = XCreateGC(display_, source, 0, nullptr);
  // Both 1-bit pixmaps are first cleared to 0. Then source gets 1 in columns [0, width/2), and
  // mask gets 1 on every row except row 0. With width 8 and height 4, columns 0-3 show red,
  // columns 4-7 show blue, and row 0 is transparent. A source bit of 1 selects the foreground
  // colour (red) and a 0 selects the background colour (blue).
  XSetForeground(display_, gc, 0);
  XFillRectangle(display_, source, gc, 0, 0, width, height);
  XFillRectangle(display_, mask, gc, 0, 0, width, height);
  XSetForeground(display_, gc, 1);
  XFillRectangle(display_, source, gc, 0, 0, width / 2, height);
  XFillRectangle(display_, mask, gc, 0, 1, width, height - 1);
  XFreeGC(display_, gc);
  XColor red{}, blue{};
  red.red = 0xffff;
  blue.blue = 0xffff;
  red.flags = blue.flags = DoRed | DoGreen | DoBlue;
  XDefineCursor(display_, root(),
                XCreatePixmapCursor(display_, source, mask, &red, &blue, 1, 2));
  XFreePixmap(display_, source);
  XFreePixmap(display_, mask);
  Sync();
}

InputTestWindow::InputTestWindow(X11TestScreen& screen) : screen_(screen) {
  Display* d = screen.display();
  // The 640x480 white window sits at the origin and selects only key and button events. Focus is
  // set on it so key events reach it.
  const Window window = screen.OpenWindow(0, 0, 640, 480, 0xffffff);
  XSelectInput(
      d, window,
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  screen.Sync();
}

std::vector<std::string> InputTestWindow::Events(size_t count) {
  Display* d = screen_.display();
  std::vector<std::string> seen;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop ends once `count` events have been recorded, or once the queue is empty and 10 s have
  // passed. XPending flushes the output and checks for events. When none are queued, poll() waits
  // at most 100 ms on the connection, so the deadline is checked at least that often.
  while (seen.size() < count) {
    if (XPending(d) == 0) {
      if (std::chrono::steady_clock::now() > deadline) break;
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    // A MappingNotify, sent after MapKey or SetLayout, refreshes Xlib's keyboard map so
    // XLookupString sees the new keysyms. It is not counted as an event.
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    } else if (event.type == ButtonPress || event.type == ButtonRelease) {
      // Coordinates are relative to the window, giving for example "press 1 at 10,20".
      seen.push_back(
          std::string(event.type == ButtonPress ? "press " : "release ") +
          std::to_string(event.xbutton.button) + " at " +
          std::to_string(event.xbutton.x) + "," +
          std::to_string(event.xbutton.y));
    } else if (event.type == KeyPress || event.type == KeyRelease) {
      char text[8] = {};
      KeySym keysym = NoSymbol;
      // XLookupString applies the modifier state to pick the keysym. A keysym that has no name is
      // recorded as its decimal number.
      XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
      const char* name = XKeysymToString(keysym);
      seen.push_back(std::string(event.type == KeyPress ? "key " : "up ") +
                     (name ? name : std::to_string(keysym)));
    }
  }
  return seen;
}

}  // namespace solvanexus::testing
