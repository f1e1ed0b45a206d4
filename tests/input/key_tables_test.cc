/*
 * Checks the key tables used between viewer and host. QtKeyToVirtualKey maps a Qt key and a keypad
 * flag to a virtual key, VirtualKeyToKeysym maps virtual keys on to keysyms, and
 * IsExtendedVirtualKey picks out the extended keys. Beyond single cases, the tests check that the
 * two maps chain: each printable or special Qt key that maps to a code also reaches a non-zero
 * keysym.
 */
#include <gtest/gtest.h>

#include <set>

#include "input/qt_key_virtual_keys.h"
#include "platform/virtual_key_keysyms.h"
#include "platform/virtual_keys.h"

namespace solvanexus {
namespace {

// One Qt key with its keypad flag and the expected virtual key; 0 means no mapping.
struct QtCase {
  int qt_key;
  bool keypad;
  uint16_t virtual_key;
};

// Mapping follows key position, not the character. A shifted symbol gives its base key, and a
// Cyrillic letter gives the key it shares with the Latin layout. The keypad flag sends digits and
// operators to keypad codes, with ',' taken as the keypad decimal. Keys outside the table, such as
// F25, an unknown code or an accented Latin letter, give 0.
TEST(QtKeyToVirtualKeyTest, MapsKeysByPosition) {
  const QtCase cases[] = {
      {'A', false, 0x41},        {'Z', false, 0x5A},    {'0', false, 0x30},
      {'!', false, 0x31},  // Shift+1
      {'@', false, 0x32},        {'~', false, 0xC0},    {'"', false, 0xDE},
      {'<', false, 0xBC},        {0x2116, false, 0x33},  // '№'
      {0x01000000, false, 0x1B},                         // Escape
      {0x01000002, false, 0x09},                         // Backtab
      {0x01000004, false, 0x0D},                         // Return
      {0x01000005, true, 0x0D},                          // keypad Enter
      {0x01000006, false, 0x2D},                         // Insert
      {0x01000007, false, 0x2E},                         // Delete
      {0x01000009, false, 0x2C},                         // Print
      {0x01000010, true, 0x24},   // keypad Home (Num Lock off)
      {0x01000012, false, 0x25},  // Left
      {0x01000017, false, 0x22},  // PageDown
      {0x01000020, false, 0x10},  // Shift
      {0x01000021, false, 0x11},  // Control
      {0x01000023, false, 0x12},  // Alt
      {0x01001103, false, 0xA5},  // AltGr
      {0x01000022, false, 0x5B},  // Meta
      {0x01000054, false, 0x5C},  // Super_R
      {0x01000055, false, 0x5D},  // Menu
      {0x01000024, false, 0x14},  // CapsLock
      {0x01000025, false, 0x90},  // NumLock
      {0x01000030, false, 0x70},  // F1
      {0x01000038, false, 0x78},  // F9
      {0x01000047, false, 0x87},  // F24
      {0x01000048, false, 0},     // F25: no code
      {'0', true, 0x60},         {'9', true, 0x69},     {'*', true, 0x6A},
      {'+', true, 0x6B},         {'-', true, 0x6D},     {'.', true, 0x6E},
      {',', true, 0x6E},  // Russian keypad decimal
      {'/', true, 0x6F},         {'*', false, 0x38},    {'/', false, 0xBF},
      {0x0424, false, 0x41},      // 'Ф'
      {0x041C, false, 0x56},      // 'М': Ctrl+V in the Russian layout
      {0x0419, false, 0x51},      // 'Й'
      {0x042F, false, 0x5A},      // 'Я'
      {0x0425, false, 0xDB},      // 'Х'
      {0x042A, false, 0xDD},      // 'Ъ'
      {0x0416, false, 0xBA},      // 'Ж'
      {0x042D, false, 0xDE},      // 'Э'
      {0x0411, false, 0xBC},      // 'Б'
      {0x042E, false, 0xBE},      // 'Ю'
      {0x0401, false, 0xC0},      // 'Ё'
      {0x01000071, false, 0xAD},  // VolumeMute
      {0x01FFFFFF, false, 0},     // unknown
      {0x00E9, false, 0},         // 'é'
  };
  for (const QtCase& c : cases) {
    EXPECT_EQ(QtKeyToVirtualKey(c.qt_key, c.keypad), c.virtual_key)
        << std::hex << c.qt_key << " keypad " << c.keypad;
  }
}

// The 32 letters from 0x0410 to 0x042F plus Ё must give 33 different codes, none of them 0, so no
// two letters share a key.
TEST(QtKeyToVirtualKeyTest, EveryCyrillicLetterHasItsOwnKey) {
  std::set<uint16_t> codes;
  for (int letter = 0x0410; letter <= 0x042F; ++letter) {
    codes.insert(QtKeyToVirtualKey(letter, false));
  }
  codes.insert(QtKeyToVirtualKey(0x0401, false));
  EXPECT_EQ(codes.size(), 33u);
  EXPECT_FALSE(codes.contains(0));
}

// Letter keys give lower-case keysyms, and both generic and left/right modifier codes map. Codes
// with no entry, including 0x100 above the byte range, give 0.
TEST(VirtualKeyToKeysymTest, MapsEveryKindOfKey) {
  const std::pair<uint16_t, uint32_t> cases[] = {
      {0x08, 0xff08}, {0x09, 0xff09}, {0x0D, 0xff0d},     {0x1B, 0xff1b},
      {0x20, 0x20},   {0x30, '0'},    {0x39, '9'},        {0x41, 'a'},
      {0x56, 'v'},    {0x5A, 'z'},    {0x21, 0xff55},     {0x22, 0xff56},
      {0x23, 0xff57}, {0x24, 0xff50}, {0x25, 0xff51},     {0x28, 0xff54},
      {0x2C, 0xff61}, {0x2D, 0xff63}, {0x2E, 0xffff},     {0x60, 0xffb0},
      {0x69, 0xffb9}, {0x6A, 0xffaa}, {0x6B, 0xffab},     {0x6D, 0xffad},
      {0x6E, 0xffae}, {0x6F, 0xffaf}, {0x70, 0xffbe},     {0x7B, 0xffc9},
      {0x87, 0xffd5}, {0x10, 0xffe1}, {0x11, 0xffe3},     {0x12, 0xffe9},
      {0xA0, 0xffe1}, {0xA1, 0xffe2}, {0xA2, 0xffe3},     {0xA3, 0xffe4},
      {0xA4, 0xffe9}, {0xA5, 0xffea}, {0x5B, 0xffeb},     {0x5C, 0xffec},
      {0x5D, 0xff67}, {0x14, 0xffe5}, {0x90, 0xff7f},     {0x91, 0xff14},
      {0x13, 0xff13}, {0xBA, ';'},    {0xC0, '`'},        {0xDB, '['},
      {0xDE, '\''},   {0xE2, '<'},    {0xAD, 0x1008ff12}, {0xAF, 0x1008ff13},
      {0x07, 0},      {0x0A, 0},      {0x88, 0},          {0xFF, 0},
      {0x100, 0},
  };
  for (const auto& [virtual_key, keysym] : cases) {
    EXPECT_EQ(VirtualKeyToKeysym(virtual_key), keysym)
        << std::hex << virtual_key;
  }
}

// Lower-case codes are skipped; every other printable code must map to a key and then on to a
// keysym. In the special-key range, only codes that map at all are checked.
TEST(VirtualKeyToKeysymTest, EveryForwardedQtKeyReachesAKeysym) {
  for (int qt_key = 0x20; qt_key < 0x7F; ++qt_key) {
    if (qt_key >= 'a' && qt_key <= 'z') continue;
    const uint16_t code = QtKeyToVirtualKey(qt_key, false);
    EXPECT_NE(code, 0) << qt_key;
    EXPECT_NE(VirtualKeyToKeysym(code), 0u) << qt_key;
  }
  for (int qt_key = 0x01000000; qt_key < 0x01000060; ++qt_key) {
    if (const uint16_t code = QtKeyToVirtualKey(qt_key, false)) {
      EXPECT_NE(VirtualKeyToKeysym(code), 0u) << std::hex << qt_key;
    }
  }
}

// Scans all 256 codes, so a key wrongly marked extended is caught as well as a missing one.
TEST(IsExtendedVirtualKeyTest, OnlyTheListedKeys) {
  std::set<uint16_t> extended;
  for (uint16_t key = 0; key < 256; ++key) {
    if (IsExtendedVirtualKey(key)) extended.insert(key);
  }
  EXPECT_EQ(extended, (std::set<uint16_t>{33, 34, 35, 36, 37, 38, 39, 40, 45,
                                          46, 91, 92, 111, 163, 165}));
}

}  // namespace
}  // namespace solvanexus
