#ifndef SOLVANEXUS_SESSION_POINTER_SENDER_H_
#define SOLVANEXUS_SESSION_POINTER_SENDER_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pointer_source.h"

namespace solvanexus {

// Whether `icon` fits the pointer layout: sides 1 to 128, the hotspot
// inside, and mask and colour sizes that match.
bool IsValidPointerIcon(const PointerIcon& icon);

// The Host's pointer updates of one streaming session: the position at most
// every 33 ms, and the shape whenever it changes (checked when the source
// names another shape, and at least every 250 ms). Streaming thread only.
class PointerSender {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit PointerSender(PointerSource& source) : source_(source) {}

  // The next `PointerUpdate` payload, or nothing when none is due or
  // nothing changed. A pointer that cannot be read sends nothing; a shape
  // that cannot be read sends the position alone.
  std::optional<std::vector<uint8_t>> BuildPointerUpdate(TimePoint now);

 private:
  PointerSource& source_;
  std::optional<TimePoint> next_send_;
  TimePoint next_refresh_{};
  uint64_t last_shape_id_ = 0;
  std::optional<PointerIcon> last_shape_;
  // Flags, x, y, screen width, screen height as last sent.
  std::optional<std::array<uint32_t, 5>> last_position_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_SESSION_POINTER_SENDER_H_
