/*
 * Builds the Host's pointer packets. Each call is rate-limited to one source read per send
 * interval. The shape is re-read when the source's shape id changes or the refresh time has
 * passed. A payload goes out only when the scaled position, the visibility flag or the shape
 * differs from what was last sent, with positions sent as 0 to 65535 across the screen.
 */
#include "session/pointer_sender.h"

#include <algorithm>

#include "video/pointer_update.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

constexpr auto kSendInterval = 33ms;
constexpr auto kShapeRefresh = 250ms;
constexpr int32_t kMaxScreenSide = 32768;

uint32_t ScaleToWire(int64_t position, int32_t extent) {
  // Maps pixel 0 to 0 and the last pixel to 65535: x 1919 on a 1920-wide screen gives 1919 * 65535
  // / 1919 = 65535. The max keeps a 1-pixel side from dividing by zero.
  const int64_t scaled = position * 65535 / std::max<int64_t>(extent - 1, 1);
  return static_cast<uint32_t>(std::clamp<int64_t>(scaled, 0, 65535));
}

}  // namespace

bool IsValidPointerIcon(const PointerIcon& icon) {
  const bool colour = !icon.colour.empty();
  return icon.width >= 1 && icon.width <= kMaxPointerIconSide &&
         icon.height >= 1 && icon.height <= kMaxPointerIconSide &&
         icon.hotspot_x < icon.width && icon.hotspot_y < icon.height &&
         icon.mask.size() ==
             PointerMaskBytes(icon.width, icon.height, colour) &&
         (!colour ||
          icon.colour.size() == size_t{icon.width} * icon.height * 4);
}

std::optional<std::vector<uint8_t>> PointerSender::BuildPointerUpdate(
    TimePoint now) {
  if (next_send_ && now < *next_send_) return std::nullopt;
  // The next send time moves forward even when this call ends up sending nothing, so the source is
  // read at most once per interval.
  next_send_ = now + kSendInterval;

  const std::optional<PointerSample> sample = source_.Sample();
  if (!sample || sample->screen_width <= 0 ||
      sample->screen_width > kMaxScreenSide || sample->screen_height <= 0 ||
      sample->screen_height > kMaxScreenSide) {
    return std::nullopt;
  }
  const bool visible = sample->showing && sample->x >= 0 &&
                       sample->x < sample->screen_width && sample->y >= 0 &&
                       sample->y < sample->screen_height;

  bool new_shape = false;
  if (visible && sample->shape_id != 0 &&
      (sample->shape_id != last_shape_id_ || now >= next_refresh_)) {
    next_refresh_ = now + kShapeRefresh;
    std::optional<PointerIcon> shape = source_.CaptureShape();
    if (shape && IsValidPointerIcon(*shape)) {
      // Counts as new only when the icon's contents differ, so a periodic refresh that returns the
      // same icon adds no shape to the packet.
      new_shape = shape != last_shape_;
      last_shape_ = std::move(shape);
      last_shape_id_ = sample->shape_id;
    }
  }

  const std::array<uint32_t, 5> position = {
      visible ? 2u : 0u, ScaleToWire(sample->x, sample->screen_width),
      ScaleToWire(sample->y, sample->screen_height),
      static_cast<uint32_t>(sample->screen_width),
      static_cast<uint32_t>(sample->screen_height)};
  // Flag 2 marks a visible pointer; comparing the whole array means a change of screen size alone
  // also sends an update.
  if (!new_shape && position == last_position_) return std::nullopt;
  last_position_ = position;

  PointerUpdate update;
  update.visible = visible;
  update.x = position[1];
  update.y = position[2];
  update.screen_width = position[3];
  update.screen_height = position[4];
  if (new_shape) {
    update.has_shape = true;
    update.shape_width = last_shape_->width;
    update.shape_height = last_shape_->height;
    update.hotspot_x = last_shape_->hotspot_x;
    update.hotspot_y = last_shape_->hotspot_y;
    update.mask = last_shape_->mask;
    update.colour = last_shape_->colour;
  }
  return WritePointerPayload(update);
}

}  // namespace solvanexus
