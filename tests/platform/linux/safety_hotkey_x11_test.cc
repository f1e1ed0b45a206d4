#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/linux/x11_test_screen.h"
#include "platform/safety_hotkey.h"

// After gtest: Xlib's macros clash with its names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace solvanexus {
namespace {

using testing::X11TestScreen;

// Counts the presses the hotkey reports, from its own thread.
struct Presses {
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      wake.notify_all();
    };
  }
  bool WaitFor(int wanted) {
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, std::chrono::seconds(10),
                         [&] { return count >= wanted; });
  }
  int Count() {
    std::lock_guard lock(mutex);
    return count;
  }
  std::mutex mutex;
  std::condition_variable wake;
  int count = 0;
};

// Presses the keys in order, then releases them in reverse, as a person
// does.
void Chord(X11TestScreen& screen, std::initializer_list<KeySym> keys) {
  Display* d = screen.display();
  for (KeySym key : keys) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
  }
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *key), False, CurrentTime);
  }
  screen.Sync();
}

// Ctrl+Alt+F10 reaches the hotkey, also with Caps Lock on; F10 alone and
// Ctrl+F10 do not; the combination belongs to one holder at a time.
TEST(X11SafetyHotkeyTest, CatchesTheCombinationForOneHolder) {
  X11TestScreen screen;
  auto hotkey = MakeSafetyHotkey(screen.name());
  Presses presses;
  ASSERT_TRUE(hotkey->Register(presses.Callback()));
  auto other = MakeSafetyHotkey(screen.name());
  EXPECT_FALSE(other->Register([] {}));

  Chord(screen, {XK_F10});
  Chord(screen, {XK_Control_L, XK_F10});
  Chord(screen, {XK_Control_L, XK_Alt_L, XK_F10});
  ASSERT_TRUE(presses.WaitFor(1));
  Chord(screen, {XK_Caps_Lock});
  Chord(screen, {XK_Control_R, XK_Alt_L, XK_F10});
  ASSERT_TRUE(presses.WaitFor(2));
  Chord(screen, {XK_Caps_Lock});
  hotkey->Unregister();
  EXPECT_EQ(presses.Count(), 2);

  EXPECT_TRUE(other->Register([] {}));
  other->Unregister();
}

TEST(X11SafetyHotkeyTest, NoDisplayRefuses) {
  auto hotkey = MakeSafetyHotkey(":9999");
  EXPECT_FALSE(hotkey->Register([] {}));
  hotkey->Unregister();
}

}  // namespace
}  // namespace solvanexus
