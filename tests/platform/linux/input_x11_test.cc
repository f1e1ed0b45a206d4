/*
 * Drives the input injector against a private X11 test screen and checks what a test window
 * receives. Pointer positions on a 0 to 65535 scale must land on the 640×480 screen, and virtual
 * keys must become the keysyms that the active keyboard group puts on their physical key. Keysyms
 * missing from the map must be typed through a borrowed keycode, and the pointer source must
 * report position and cursor shape. Each test builds its screen, then the window, then the
 * injector, and reads the window's events back as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input_injector.h"
#include "platform/linux/x11_test_screen.h"
#include "platform/pointer_source.h"
#include "platform/virtual_keys.h"

namespace solvanexus {
namespace {

using testing::InputTestWindow;
using testing::X11TestScreen;

// The expected positions fit scaling by (size − 1) / 65535 with the fraction dropped. x 32768
// gives 32768 × 639 / 65535 ≈ 319.5, so 319, and y 16384 gives 16384 × 479 / 65535 ≈ 119.8, so
// 119; 65535 reaches 639,479.
TEST(X11InputTest, ClicksLandOnTheScaledPosition) {
  X11TestScreen screen;
  InputTestWindow window(screen);
  auto injector = MakeInputInjector(screen.name());
  injector->MouseButtonAt(MouseButton::kLeft, true, 0, 0);
  injector->MouseButtonAt(MouseButton::kLeft, false, 65535, 65535);
  injector->MouseButtonAt(MouseButton::kRight, true, 32768, 16384);
  // MoveMouse uses the same scale, so 100,200 becomes 0,1, and the release without coordinates is
  // reported where the pointer now is.
  injector->MoveMouse(100, 200);
  injector->ReleaseMouseButton(MouseButton::kRight);
  EXPECT_EQ(window.Events(4), (std::vector<std::string>{
                                  "press 1 at 0,0", "release 1 at 639,479",
                                  "press 3 at 319,119", "release 3 at 0,1"}));
}

TEST(X11InputTest, KeysTypeThroughTheKeyboardMap) {
  X11TestScreen screen;
  InputTestWindow window(screen);
  auto injector = MakeInputInjector(screen.name());
  // Two downs and two ups of 'A' must still reach the window as alternating press and release
  // events. Shift held around '1' gives exclam, and keypad 7 is expected to type KP_Home rather
  // than a digit.
  const std::vector<std::pair<uint16_t, bool>> keys = {
      {'A', true},
      {'A', true},
      {'A', false},
      {'A', false},
      {kVkShift, true},
      {'1', true},
      {'1', false},
      {kVkShift, false},
      {kVkRight, true},
      {kVkRight, false},
      {kVkRControl, true},
      {kVkRControl, false},
      {kVkDelete, true},
      {kVkDelete, false},
      {uint16_t(kVkNumpad0 + 7), true},
      {uint16_t(kVkNumpad0 + 7), false}};
  for (auto [key, down] : keys) injector->Key(key, down);
  EXPECT_EQ(window.Events(16),
            (std::vector<std::string>{
                "key a", "up a", "key a", "up a", "key Shift_L", "key exclam",
                "up exclam", "up Shift_L", "key Right", "up Right",
                "key Control_R", "up Control_R", "key Delete", "up Delete",
                "key KP_Home", "up KP_Home"}));
  // Gone with a key still down: the key comes up.
  injector->Key(kVkShift, true);
  // Destroying the injector while Shift is down sends its release, so no key stays held on the
  // display.
  injector.reset();
  EXPECT_EQ(window.Events(2),
            (std::vector<std::string>{"key Shift_L", "up Shift_L"}));
}

// A keysym missing from the keyboard map borrows an empty keycode while its
// key is down and gives it back afterwards.
TEST(X11InputTest, MissingKeysymBorrowsASpareKeycode) {
  // With every keysym cleared from the semicolon key, no keycode carries semicolon, which
  // KeycodeOf reports as 0.
  X11TestScreen screen;
  screen.MapKey("semicolon", {});
  ASSERT_EQ(screen.KeycodeOf("semicolon"), 0);
  InputTestWindow window(screen);
  auto injector = MakeInputInjector(screen.name());
  for (bool down : {true, false, true, false}) injector->Key(kVkOem1, down);
  EXPECT_EQ(window.Events(4),
            (std::vector<std::string>{"key semicolon", "up semicolon",
                                      "key semicolon", "up semicolon"}));
  // After the key is up, the borrowed keycode still carries semicolon; only destroying the
  // injector takes the mapping away again.
  EXPECT_NE(screen.KeycodeOf("semicolon"), 0);
  injector.reset();
  EXPECT_EQ(screen.KeycodeOf("semicolon"), 0);
}

// With a Russian second group locked the same physical key types Cyrillic.
TEST(X11InputTest, CyrillicLayoutTypesCyrillic) {
  X11TestScreen screen;
  screen.MapKey("a", {"a", "A", "Cyrillic_ef", "Cyrillic_EF"});
  screen.MapKey("comma", {"comma", "less", "Cyrillic_be", "Cyrillic_BE"});
  // Group 1 is the second group, so the same keycodes the injector sends for 'A' and comma type
  // that group's keysyms, Cyrillic_ef and Cyrillic_be.
  screen.LockGroup(1);
  InputTestWindow window(screen);
  auto injector = MakeInputInjector(screen.name());
  for (uint16_t key : {uint16_t('A'), kVkOemComma}) {
    injector->Key(key, true);
    injector->Key(key, false);
  }
  EXPECT_EQ(window.Events(4),
            (std::vector<std::string>{"key Cyrillic_ef", "up Cyrillic_ef",
                                      "key Cyrillic_be", "up Cyrillic_be"}));
}

// With the Russian group first and the Latin one second, keys still go by
// their Latin position, though Russian keeps "." and "," elsewhere.
TEST(X11InputTest, RussianGroupFirstKeepsLatinPositions) {
  X11TestScreen screen;
  // The Russian group comes first here, and period and comma sit on other keys than in the Latin
  // group: the period key gives Cyrillic_yu, and the slash key gives period and comma.
  screen.MapKey("period", {"Cyrillic_yu", "Cyrillic_YU", "period", "greater"});
  screen.MapKey("comma", {"Cyrillic_be", "Cyrillic_BE", "comma", "less"});
  screen.MapKey("slash", {"period", "comma", "slash", "question"});
  screen.MapKey("a", {"Cyrillic_ef", "Cyrillic_EF", "a", "A"});
  InputTestWindow window(screen);
  auto injector = MakeInputInjector(screen.name());
  for (uint16_t key : {uint16_t('A'), kVkOemComma, kVkOemPeriod}) {
    injector->Key(key, true);
    injector->Key(key, false);
  }
  // Shift with the slash key (kVkOem2) types comma, the shifted keysym of that key in the first
  // group.
  injector->Key(kVkShift, true);
  injector->Key(kVkOem2, true);
  injector->Key(kVkOem2, false);
  injector->Key(kVkShift, false);
  EXPECT_EQ(window.Events(10),
            (std::vector<std::string>{
                "key Cyrillic_ef", "up Cyrillic_ef", "key Cyrillic_be",
                "up Cyrillic_be", "key Cyrillic_yu", "up Cyrillic_yu",
                "key Shift_L", "key comma", "up comma", "up Shift_L"}));
}

// A keyboard with no Latin group types what its keys carry, as on Windows:
// the A key gives "ф", the comma key "б", digits stay digits.
TEST(X11InputTest, RussianOnlyKeyboardTypesByPosition) {
  X11TestScreen screen;
  screen.SetLayout("ru");
  InputTestWindow window(screen);
  auto injector = MakeInputInjector(screen.name());
  // Each case lists the keys pressed in order and what the last of them types. On this layout
  // kVkOem2 gives period, kVkOem102 gives slash, and Shift with '4' gives semicolon.
  const std::vector<std::pair<std::vector<uint16_t>, std::string>> cases = {
      {{'A'}, "Cyrillic_ef"},
      {{kVkOemComma}, "Cyrillic_be"},
      {{'1'}, "1"},
      {{kVkOem2}, "period"},
      {{kVkOem102}, "slash"},
      {{kVkShift, '4'}, "semicolon"},
      {{kVkShift, 'A'}, "Cyrillic_EF"}};
  for (const auto& [keys, typed] : cases) {
    for (uint16_t key : keys) injector->Key(key, true);
    for (uint16_t key : keys) injector->Key(key, false);
    // Each key gives one press and one release, so keys.size() * 2 events are awaited. Since all
    // presses come first, the typed press sits at index keys.size() − 1: index 0 for one key,
    // index 1 after "key Shift_L".
    const std::vector<std::string> events = window.Events(keys.size() * 2);
    ASSERT_EQ(events.size(), keys.size() * 2);
    // The last key pressed types; Shift's own events come around it.
    EXPECT_EQ(events[keys.size() - 1], "key " + typed) << keys.back();
  }
}

// Sync makes the server handle the move before the sample, so x reads 639, the last column. A
// nonzero shape_id identifies the cursor currently shown.
TEST(X11PointerTest, PositionAndShape) {
  X11TestScreen screen;
  auto injector = MakeInputInjector(screen.name());
  auto source = MakePointerSource(screen.name());
  injector->MoveMouse(65535, 0);
  screen.Sync();
  std::optional<PointerSample> sample = source->Sample();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->screen_width, 640);
  EXPECT_EQ(sample->screen_height, 480);
  EXPECT_TRUE(sample->showing);
  EXPECT_EQ(sample->x, 639);
  EXPECT_EQ(sample->y, 0);
  const uint64_t first_shape = sample->shape_id;
  EXPECT_NE(first_shape, 0u);
  std::optional<PointerIcon> before = source->CaptureShape();
  ASSERT_TRUE(before);

  // A new cursor on the root window: a new shape id and a new shape.
  screen.SetRootCursor(34);  // The cursor font's crosshair.
  sample = source->Sample();
  ASSERT_TRUE(sample);
  EXPECT_NE(sample->shape_id, first_shape);
  std::optional<PointerIcon> after = source->CaptureShape();
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  EXPECT_LE(after->width, 128u);
  EXPECT_LT(after->hotspot_x, after->width);
  // Colour data holds 4 bytes per pixel. Each mask row is padded to whole 32-bit words, so a
  // 40-pixel row takes (40 + 31) / 32 × 4 = 8 bytes.
  EXPECT_EQ(after->colour.size(), size_t(after->width) * after->height * 4);
  EXPECT_EQ(after->mask.size(), (after->width + 31) / 32 * 4 * after->height);
}

// The test cursor is expected with its hotspot at 1,2, two opaque colours on its left and right
// halves, and a transparent top row. The icon stores it bottom-up, with a mask bit set for each
// transparent pixel.
TEST(X11PointerTest, ShapeBecomesAColourShapeBottomUp) {
  X11TestScreen screen;
  auto source = MakePointerSource(screen.name());
  screen.SetRootTestCursor(40, 30);
  std::optional<PointerIcon> icon = source->CaptureShape();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 40u);
  EXPECT_EQ(icon->height, 30u);
  EXPECT_EQ(icon->hotspot_x, 1u);
  EXPECT_EQ(icon->hotspot_y, 2u);
  ASSERT_EQ(icon->colour.size(), 40u * 30 * 4);
  ASSERT_EQ(icon->mask.size(), 8u * 30);
  int wrong = 0;
  for (int row = 0; row < 30; ++row) {
    // Rows run bottom-up: the transparent top row comes last.
    const bool transparent = row == 29;
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = &icon->colour[(row * 40 + x) * 4];
      const std::vector<uint8_t> want =
          transparent ? std::vector<uint8_t>{0, 0, 0, 0}
          : x < 20    ? std::vector<uint8_t>{0, 0, 255, 255}
                      : std::vector<uint8_t>{255, 0, 0, 255};
      if (std::vector<uint8_t>(p, p + 4) != want) ++wrong;
      // Mask bits run most significant first: x = 10 falls in byte 1, bit 7 − 2 = 5.
      const bool mask_bit = icon->mask[row * 8 + x / 8] >> (7 - x % 8) & 1;
      if (mask_bit != transparent) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);

  // Larger than 128 pixels: no shape travels.
  screen.SetRootTestCursor(160, 20);
  EXPECT_FALSE(source->CaptureShape());
}

}  // namespace
}  // namespace solvanexus
