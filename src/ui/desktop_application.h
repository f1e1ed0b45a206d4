#ifndef SOLVANEXUS_UI_DESKTOP_APPLICATION_H_
#define SOLVANEXUS_UI_DESKTOP_APPLICATION_H_

namespace solvanexus {

// Makes the program's Qt application unless one exists: on the X display
// when $DISPLAY names one that answers, else on Qt's offscreen platform
// (a run without a display still paints and handles input the same way).
// A platform chosen in $QT_QPA_PLATFORM is kept. Lives until the program
// ends. Main thread only.
void EnsureDesktopApplication();

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_DESKTOP_APPLICATION_H_
