#ifndef SOLVANEXUS_UI_DESKTOP_APPLICATION_H_
#define SOLVANEXUS_UI_DESKTOP_APPLICATION_H_

#include <memory>

class QApplication;

namespace solvanexus {

// The program's Qt application for as long as this object lives, unless
// one exists already (then this object does nothing): on the X display
// when $DISPLAY names one that answers, else on Qt's offscreen platform (a
// run without a display still paints and handles input the same way). A
// platform chosen in $QT_QPA_PLATFORM is kept. Main thread only; every
// window must be gone before this object.
class DesktopApplication {
 public:
  DesktopApplication();
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

 private:
  std::unique_ptr<QApplication> owned_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DESKTOP_APPLICATION_H_
