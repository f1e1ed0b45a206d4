#include "ui/desktop_parts.h"

namespace solvanexus {

void InstallDesktopParts(MainWindow& window, DesktopSession& session) {
  // Each part of the program adds its wiring here.
  (void)window;
  (void)session;
}

}  // namespace solvanexus
