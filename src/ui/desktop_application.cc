#include "ui/desktop_application.h"

#include <QApplication>

namespace solvanexus {

DesktopApplication::DesktopApplication() {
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
  owned_ = std::make_unique<QApplication>(argc, argv);
}

DesktopApplication::~DesktopApplication() = default;

}  // namespace solvanexus
