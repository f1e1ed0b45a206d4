#include "ui/desktop_application.h"

#include <QApplication>
#include <cstdlib>

namespace solvanexus {

void EnsureDesktopApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // Qt tries the platforms in order: an unreachable display falls back.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY")
                                   ? "offscreen"
                                   : "xcb;offscreen");
  }
  static int argc = 1;
  static char name[] = "solvanexus";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals may go first at exit.
  new QApplication(argc, argv);
}

}  // namespace solvanexus
