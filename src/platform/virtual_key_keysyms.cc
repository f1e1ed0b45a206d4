/*
 * Builds, at compile time, a 256-entry table from Windows virtual-key codes to X11 keysyms, and
 * looks codes up in it. Digit, letter, numeric-pad and function-key codes are filled from
 * contiguous runs. Every listed single key is then written into the table. Codes filled by neither
 * stay 0.
 */
#include "platform/virtual_key_keysyms.h"

#include <array>
#include <utility>

#include "platform/virtual_keys.h"

namespace solvanexus {
namespace {

// Keys outside the contiguous ranges filled below.
constexpr std::pair<uint16_t, uint32_t> kSingleKeys[] = {
    {kVkBack, 0xff08},  // BackSpace
    {kVkTab, 0xff09},
    {kVkClear, 0xff0b},
    {kVkReturn, 0xff0d},
    {kVkShift, 0xffe1},    // Shift_L
    {kVkControl, 0xffe3},  // Control_L
    {kVkMenu, 0xffe9},     // Alt_L
    {kVkPause, 0xff13},
    {kVkCapital, 0xffe5},  // Caps_Lock
    {kVkEscape, 0xff1b},
    {kVkSpace, 0x0020},
    {kVkPrior, 0xff55},
    {kVkNext, 0xff56},
    {kVkEnd, 0xff57},
    {kVkHome, 0xff50},
    {kVkLeft, 0xff51},
    {kVkUp, 0xff52},
    {kVkRight, 0xff53},
    {kVkDown, 0xff54},
    {0x29, 0xff60},         // VK_SELECT: Select
    {0x2A, 0xff61},         // VK_PRINT: Print
    {0x2B, 0xff62},         // VK_EXECUTE: Execute
    {kVkSnapshot, 0xff61},  // Print
    {kVkInsert, 0xff63},
    {kVkDelete, 0xffff},
    {kVkHelp, 0xff6a},
    {kVkLWin, 0xffeb},  // Super_L
    {kVkRWin, 0xffec},  // Super_R
    {kVkApps, 0xff67},  // Menu
    {kVkSleep, 0x1008ff2f},
    {kVkMultiply, 0xffaa},
    {kVkAdd, 0xffab},
    {kVkSeparator, 0xffac},
    {kVkSubtract, 0xffad},
    {kVkDecimal, 0xffae},
    {kVkDivide, 0xffaf},
    {kVkNumLock, 0xff7f},
    {kVkScroll, 0xff14},
    {kVkLShift, 0xffe1},
    {kVkRShift, 0xffe2},
    {kVkLControl, 0xffe3},
    {kVkRControl, 0xffe4},
    {kVkLMenu, 0xffe9},
    {kVkRMenu, 0xffea},  // Alt_R
    {kVkBrowserBack, 0x1008ff26},
    {kVkBrowserForward, 0x1008ff27},
    {kVkBrowserRefresh, 0x1008ff29},
    {kVkBrowserStop, 0x1008ff28},
    {kVkBrowserSearch, 0x1008ff1b},
    {kVkBrowserFavorites, 0x1008ff30},
    {kVkBrowserHome, 0x1008ff18},
    {kVkVolumeMute, 0x1008ff12},
    {kVkVolumeDown, 0x1008ff11},
    {kVkVolumeUp, 0x1008ff13},
    {kVkMediaNextTrack, 0x1008ff17},
    {kVkMediaPrevTrack, 0x1008ff16},
    {kVkMediaStop, 0x1008ff15},
    {kVkMediaPlayPause, 0x1008ff14},
    {kVkLaunchMail, 0x1008ff19},
    {kVkOem1, ';'},
    {kVkOemPlus, '='},
    {kVkOemComma, ','},
    {kVkOemMinus, '-'},
    {kVkOemPeriod, '.'},
    {kVkOem2, '/'},
    {kVkOem3, '`'},
    {kVkOem4, '['},
    {kVkOem5, '\\'},
    {kVkOem6, ']'},
    {kVkOem7, '\''},
    {kVkOem102, '<'},
};

// Letters map to lower-case keysyms, so VK 0x41 gives 'a', and numeric-pad 3 (0x63) gives 0xffb3.
// F1 to F24 covers 24 codes (0x87 - 0x70 = 23, inclusive), so F24 gives 0xffbe + 23.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint16_t i = 0; i < 10; ++i) table[kVk0 + i] = '0' + i;
  for (uint16_t i = 0; i < 26; ++i) table[kVkA + i] = 'a' + i;
  for (uint16_t i = 0; i < 10; ++i) table[kVkNumpad0 + i] = 0xffb0 + i;
  for (uint16_t i = 0; i <= kVkF24 - kVkF1; ++i) table[kVkF1 + i] = 0xffbe + i;
  // Written last, so an entry here wins over a range value for the same code.
  for (const auto& [key, keysym] : kSingleKeys) table[key] = keysym;
  return table;
}

// Computed during compilation, so a lookup costs one bounds check and one index.
constexpr std::array<uint32_t, 256> kKeysyms = MakeTable();

}  // namespace

uint32_t VirtualKeyToKeysym(uint16_t virtual_key) {
  // Codes from 256 up fall outside the table and give 0, as unmapped codes inside it do.
  return virtual_key < kKeysyms.size() ? kKeysyms[virtual_key] : 0;
}

}  // namespace solvanexus
