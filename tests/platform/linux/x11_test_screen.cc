#include "platform/linux/x11_test_screen.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace solvanexus::testing {

X11TestScreen::X11TestScreen(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    // Xvfb picks a free display number and writes it to the pipe when ready.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
           screen.c_str(), "-nolisten", "tcp", "-noreset", "+extension",
           "DAMAGE", "+extension", "XFIXES", "+extension", "RANDR",
           "+extension", "XTEST", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid_ < 0 || number.empty()) {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Cannot connect to Xvfb " + name_);
  }
}

X11TestScreen::~X11TestScreen() {
  if (display_ != nullptr) XCloseDisplay(display_);
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void X11TestScreen::Fill(int x, int y, int width, int height, uint32_t rgb) {
  GC gc = XCreateGC(display_, root(), 0, nullptr);
  XSetForeground(display_, gc, rgb);
  XFillRectangle(display_, root(), gc, x, y, width, height);
  XFreeGC(display_, gc);
  Sync();
}

Window X11TestScreen::OpenWindow(int x, int y, int width, int height,
                                 uint32_t rgb) {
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

}  // namespace solvanexus::testing
