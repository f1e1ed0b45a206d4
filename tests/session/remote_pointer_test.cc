/*
 * Checks that payloads built by WritePointerPayload decode through ReadPointerUpdate, and that
 * PlaceRemotePointer maps a decoded pointer onto a scaled picture. Update builds each payload for
 * a 1000 × 500 screen. Each decode is given the previous RemotePointer, so an update without a
 * shape can carry the earlier icon forward.
 */
#include "session/remote_pointer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "video/pointer_update.h"

namespace solvanexus {
namespace {

// Builds one payload at (x, 0). With `shape` it adds a 32 × 32 icon with hotspot (10, 4) and a
// mask filled with 0x0F, sized by PointerMaskBytes.
std::vector<uint8_t> Update(uint32_t x, bool visible, bool shape) {
  PointerUpdate update;
  update.visible = visible;
  update.x = x;
  update.y = 0;
  update.screen_width = 1000;
  update.screen_height = 500;
  if (shape) {
    update.has_shape = true;
    update.shape_width = update.shape_height = 32;
    update.hotspot_x = 10;
    update.hotspot_y = 4;
    update.mask.assign(PointerMaskBytes(32, 32, false), 0x0F);
  }
  return WritePointerPayload(update);
}

TEST(ReadPointerUpdateTest, KeepsTheShapeUntilANewOneComes) {
  const RemotePointer shaped = ReadPointerUpdate(Update(0, true, true), {});
  ASSERT_TRUE(shaped.valid && shaped.visible && shaped.icon);
  EXPECT_EQ(shaped.icon->width, 32u);
  EXPECT_EQ(shaped.icon->hotspot_x, 10u);
  // The decoded mask keeps the full 256-byte length the writer was given.
  EXPECT_EQ(shaped.icon->mask.size(), 256u);

  const RemotePointer moved =
      ReadPointerUpdate(Update(65535, true, false), shaped);
  // Both sides compare the icon pointer, so the shapeless update shares the earlier icon rather
  // than dropping it.
  EXPECT_EQ(moved.icon, shaped.icon);
  EXPECT_EQ(moved.x, 65535);
  EXPECT_EQ(moved.screen_width, 1000);

  const RemotePointer hidden =
      ReadPointerUpdate(Update(5, false, false), moved);
  EXPECT_FALSE(hidden.visible);
  // A hidden pointer gets no placement at all.
  EXPECT_FALSE(PlaceRemotePointer(hidden, 0, 0, 500, 250));

  auto short_payload = Update(5, true, false);
  // With one byte missing, the decoder throws instead of returning a partial pointer.
  short_payload.pop_back();
  EXPECT_THROW(ReadPointerUpdate(short_payload, moved), std::runtime_error);
}

TEST(PlaceRemotePointerTest, ScalesWithThePicture) {
  RemotePointer pointer = ReadPointerUpdate(Update(65535, true, true), {});
  // Half-size picture at (100, 50): the icon is 16 × 16, the hotspot offset
  // (5, 2), the right edge the last column.
  EXPECT_EQ(PlaceRemotePointer(pointer, 100, 50, 500, 250),
            (PointerPlacement{100 + 499 - 5, 50 - 2, 16, 16}));
  pointer.x = 0;
  // A 10 × 5 picture is one hundredth of the screen, yet the icon still gets one pixel and the
  // hotspot offset falls to zero.
  EXPECT_EQ(PlaceRemotePointer(pointer, 0, 0, 10, 5),
            (PointerPlacement{0, 0, 1, 1}));
  pointer.icon = nullptr;
  // A visible pointer without an icon has nothing to draw.
  EXPECT_FALSE(PlaceRemotePointer(pointer, 0, 0, 500, 250));
}

}  // namespace
}  // namespace solvanexus
