#ifndef SOLVANEXUS_PLATFORM_VIRTUAL_KEYS_H_
#define SOLVANEXUS_PLATFORM_VIRTUAL_KEYS_H_

#include <cstdint>

namespace solvanexus {

// Windows virtual-key codes named by the input code. Remote keyboard events
// carry these codes on the wire whatever the platforms of the two sides.
inline constexpr uint16_t kVkBack = 0x08;
inline constexpr uint16_t kVkTab = 0x09;
inline constexpr uint16_t kVkClear = 0x0C;
inline constexpr uint16_t kVkReturn = 0x0D;
inline constexpr uint16_t kVkShift = 0x10;
inline constexpr uint16_t kVkControl = 0x11;
inline constexpr uint16_t kVkMenu = 0x12;  // Alt.
inline constexpr uint16_t kVkPause = 0x13;
inline constexpr uint16_t kVkCapital = 0x14;
inline constexpr uint16_t kVkEscape = 0x1B;
inline constexpr uint16_t kVkSpace = 0x20;
inline constexpr uint16_t kVkPrior = 0x21;  // Page Up.
inline constexpr uint16_t kVkNext = 0x22;   // Page Down.
inline constexpr uint16_t kVkEnd = 0x23;
inline constexpr uint16_t kVkHome = 0x24;
inline constexpr uint16_t kVkLeft = 0x25;
inline constexpr uint16_t kVkUp = 0x26;
inline constexpr uint16_t kVkRight = 0x27;
inline constexpr uint16_t kVkDown = 0x28;
inline constexpr uint16_t kVkSnapshot = 0x2C;
inline constexpr uint16_t kVkInsert = 0x2D;
inline constexpr uint16_t kVkDelete = 0x2E;
inline constexpr uint16_t kVkHelp = 0x2F;
inline constexpr uint16_t kVk0 = 0x30;  // '0' to '9': 0x30 to 0x39.
inline constexpr uint16_t kVkA = 0x41;  // 'A' to 'Z': 0x41 to 0x5A.
inline constexpr uint16_t kVkV = 0x56;
inline constexpr uint16_t kVkLWin = 0x5B;
inline constexpr uint16_t kVkRWin = 0x5C;
inline constexpr uint16_t kVkApps = 0x5D;
inline constexpr uint16_t kVkSleep = 0x5F;
inline constexpr uint16_t kVkNumpad0 = 0x60;  // To 9: 0x60 to 0x69.
inline constexpr uint16_t kVkMultiply = 0x6A;
inline constexpr uint16_t kVkAdd = 0x6B;
inline constexpr uint16_t kVkSeparator = 0x6C;
inline constexpr uint16_t kVkSubtract = 0x6D;
inline constexpr uint16_t kVkDecimal = 0x6E;
inline constexpr uint16_t kVkDivide = 0x6F;
inline constexpr uint16_t kVkF1 = 0x70;  // F1 to F24: 0x70 to 0x87.
inline constexpr uint16_t kVkF9 = 0x78;
inline constexpr uint16_t kVkF24 = 0x87;
inline constexpr uint16_t kVkNumLock = 0x90;
inline constexpr uint16_t kVkScroll = 0x91;
inline constexpr uint16_t kVkLShift = 0xA0;
inline constexpr uint16_t kVkRShift = 0xA1;
inline constexpr uint16_t kVkLControl = 0xA2;
inline constexpr uint16_t kVkRControl = 0xA3;
inline constexpr uint16_t kVkLMenu = 0xA4;
inline constexpr uint16_t kVkRMenu = 0xA5;  // Right Alt (AltGr).
inline constexpr uint16_t kVkBrowserBack = 0xA6;
inline constexpr uint16_t kVkBrowserForward = 0xA7;
inline constexpr uint16_t kVkBrowserRefresh = 0xA8;
inline constexpr uint16_t kVkBrowserStop = 0xA9;
inline constexpr uint16_t kVkBrowserSearch = 0xAA;
inline constexpr uint16_t kVkBrowserFavorites = 0xAB;
inline constexpr uint16_t kVkBrowserHome = 0xAC;
inline constexpr uint16_t kVkVolumeMute = 0xAD;
inline constexpr uint16_t kVkVolumeDown = 0xAE;
inline constexpr uint16_t kVkVolumeUp = 0xAF;
inline constexpr uint16_t kVkMediaNextTrack = 0xB0;
inline constexpr uint16_t kVkMediaPrevTrack = 0xB1;
inline constexpr uint16_t kVkMediaStop = 0xB2;
inline constexpr uint16_t kVkMediaPlayPause = 0xB3;
inline constexpr uint16_t kVkLaunchMail = 0xB4;
inline constexpr uint16_t kVkOem1 = 0xBA;       // ';:' (US), 'Ж' (Russian).
inline constexpr uint16_t kVkOemPlus = 0xBB;    // '=+'.
inline constexpr uint16_t kVkOemComma = 0xBC;   // ',<', 'Б'.
inline constexpr uint16_t kVkOemMinus = 0xBD;   // '-_'.
inline constexpr uint16_t kVkOemPeriod = 0xBE;  // '.>', 'Ю'.
inline constexpr uint16_t kVkOem2 = 0xBF;       // '/?'.
inline constexpr uint16_t kVkOem3 = 0xC0;       // '`~', 'Ё'.
inline constexpr uint16_t kVkOem4 = 0xDB;       // '[{', 'Х'.
inline constexpr uint16_t kVkOem5 = 0xDC;       // '\|'.
inline constexpr uint16_t kVkOem6 = 0xDD;       // ']}', 'Ъ'.
inline constexpr uint16_t kVkOem7 = 0xDE;       // ''"', 'Э'.
inline constexpr uint16_t kVkOem102 = 0xE2;     // '<>' of the 102nd key.

// Keys that Windows injects with the extended-key flag: Page Up to Down
// arrow, Insert, Delete, both Windows keys, numeric-pad divide, right Ctrl
// and right Alt.
bool IsExtendedVirtualKey(uint16_t virtual_key);

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_VIRTUAL_KEYS_H_
