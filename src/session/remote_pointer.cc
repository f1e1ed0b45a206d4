/*
 * Turns received pointer packets into Viewer-side state and places that state over the drawn
 * picture. ReadPointerUpdate starts from the current state, so an update without a shape keeps the
 * earlier icon. PlaceRemotePointer scales the wire position by the picture size, and the icon by
 * the ratio of picture size to Host screen size.
 */
#include "session/remote_pointer.h"

#include <algorithm>
#include <memory>

#include "video/pointer_update.h"

namespace solvanexus {

RemotePointer ReadPointerUpdate(std::span<const uint8_t> payload,
                                const RemotePointer& current) {
  PointerUpdate update = ReadPointerPayload(payload);
  RemotePointer next = current;
  next.valid = true;
  next.visible = update.visible;
  next.x = static_cast<int32_t>(update.x);
  next.y = static_cast<int32_t>(update.y);
  next.screen_width = static_cast<int32_t>(update.screen_width);
  next.screen_height = static_cast<int32_t>(update.screen_height);
  if (update.has_shape) {
    next.icon = std::make_shared<const PointerIcon>(PointerIcon{
        update.shape_width, update.shape_height, update.hotspot_x,
        update.hotspot_y, std::move(update.mask), std::move(update.colour)});
  }
  return next;
}

std::optional<PointerPlacement> PlaceRemotePointer(const RemotePointer& pointer,
                                                   int32_t left, int32_t top,
                                                   int32_t width,
                                                   int32_t height) {
  if (!pointer.valid || !pointer.visible || !pointer.icon || width <= 0 ||
      height <= 0) {
    return std::nullopt;
  }
  const PointerIcon& icon = *pointer.icon;
  const int64_t w = width, h = height;
  const int64_t sw = pointer.screen_width, sh = pointer.screen_height;
  // The hotspot offset is scaled like the icon so that the hotspot, not the icon's corner, lands
  // on the position: a 960-wide picture of a 1920 screen turns hotspot x 10 into 5.
  const int64_t offset_x = w * icon.hotspot_x / sw;
  const int64_t offset_y = h * icon.hotspot_y / sh;
  return PointerPlacement{
      static_cast<int32_t>(left + (w - 1) * pointer.x / 65535 - offset_x),
      static_cast<int32_t>(top + (h - 1) * pointer.y / 65535 - offset_y),
      static_cast<int32_t>(std::max<int64_t>(1, w * icon.width / sw)),
      static_cast<int32_t>(std::max<int64_t>(1, h * icon.height / sh))};
}

}  // namespace solvanexus
