/*
 * FrameReady and PointerChanged deliver only while no notice of their kind is pending.
 */
#include "platform/session_notifier.h"

namespace solvanexus {

void SessionNotifier::FrameReady() {
  // Only the call that turns the flag from false to true delivers.
  if (!frame_pending_.exchange(true)) Deliver({SessionEvent::kFrameReady});
}

void SessionNotifier::PointerChanged() {
  if (!pointer_pending_.exchange(true)) {
    Deliver({SessionEvent::kPointerChanged});
  }
}

}  // namespace solvanexus
