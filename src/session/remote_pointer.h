#ifndef SOLVANEXUS_SESSION_REMOTE_POINTER_H_
#define SOLVANEXUS_SESSION_REMOTE_POINTER_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "platform/pointer_source.h"

namespace solvanexus {

// The Host's pointer as the Viewer last heard of it.
struct RemotePointer {
  bool valid = false;
  bool visible = false;
  int32_t x = 0;  // 0 to 65535 across the Host screen.
  int32_t y = 0;
  int32_t screen_width = 0;  // Host screen, pixels.
  int32_t screen_height = 0;
  SharedPointerIcon icon;  // May be empty.
};

// The state after one `PointerUpdate` payload: position, visibility and
// screen size from the packet, and its shape as a new icon, or the current
// icon when the packet has none. Throws "Invalid pointer packet size",
// "Invalid pointer coordinates", "Unexpected pointer shape" or "Invalid
// pointer shape bounds".
RemotePointer ReadPointerUpdate(std::span<const uint8_t> payload,
                                const RemotePointer& current);

// The pointer lock: the receive thread replaces the state, the window
// thread copies it (sharing the immutable icon) before drawing.
class RemotePointerStore {
 public:
  RemotePointer Get() const {
    std::lock_guard lock(lock_);
    return pointer_;
  }
  void Set(RemotePointer pointer) {
    std::lock_guard lock(lock_);
    pointer_ = std::move(pointer);
  }

 private:
  mutable std::mutex lock_;
  RemotePointer pointer_;
};

// Where the pointer's icon goes over a picture of `width` × `height` at
// (`left`, `top`), scaled like the picture; nothing when the pointer is
// hidden or has no icon.
struct PointerPlacement {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const PointerPlacement&) const = default;
};
std::optional<PointerPlacement> PlaceRemotePointer(const RemotePointer& pointer,
                                                   int32_t left, int32_t top,
                                                   int32_t width,
                                                   int32_t height);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_REMOTE_POINTER_H_
