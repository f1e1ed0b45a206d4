#ifndef SOLVANEXUS_PLATFORM_VIRTUAL_KEY_KEYSYMS_H_
#define SOLVANEXUS_PLATFORM_VIRTUAL_KEY_KEYSYMS_H_

#include <cstdint>

namespace solvanexus {

// The X11 keysym number a Host injects for a Windows virtual-key code, 0 for
// codes without one. Letter and punctuation keys name the US symbol of their
// position (VK 65 'A' gives keysym 'a'), so that a key pressed in any layout
// on the Viewer presses the same physical key on the Host; generic modifiers
// (16, 17, 18) give the left-hand key. Pure table, no display needed.
uint32_t VirtualKeyToKeysym(uint16_t virtual_key);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_VIRTUAL_KEY_KEYSYMS_H_
