#include "input/qt_key_virtual_keys.h"

#include <cstddef>
#include <utility>

#include "platform/virtual_keys.h"

namespace solvanexus {
namespace {

// Qt::Key numbers of the named (non-character) keys.
constexpr int kQtEscape = 0x01000000;
constexpr int kQtF1 = 0x01000030;
constexpr int kQtF24 = 0x01000047;

constexpr std::pair<int, uint16_t> kNamedKeys[] = {
    {kQtEscape, kVkEscape},
    {0x01000001, kVkTab},     // Tab
    {0x01000002, kVkTab},     // Backtab (Shift+Tab)
    {0x01000003, kVkBack},    // Backspace
    {0x01000004, kVkReturn},  // Return
    {0x01000005, kVkReturn},  // Enter (numeric pad)
    {0x01000006, kVkInsert},
    {0x01000007, kVkDelete},
    {0x01000008, kVkPause},
    {0x01000009, kVkSnapshot},  // Print
    {0x0100000a, kVkSnapshot},  // SysReq
    {0x0100000b, kVkClear},
    {0x01000010, kVkHome},
    {0x01000011, kVkEnd},
    {0x01000012, kVkLeft},
    {0x01000013, kVkUp},
    {0x01000014, kVkRight},
    {0x01000015, kVkDown},
    {0x01000016, kVkPrior},  // PageUp
    {0x01000017, kVkNext},   // PageDown
    {0x01000020, kVkShift},
    {0x01000021, kVkControl},
    {0x01000022, kVkLWin},  // Meta: the Windows key
    {0x01000023, kVkMenu},  // Alt
    {0x01000024, kVkCapital},
    {0x01000025, kVkNumLock},
    {0x01000026, kVkScroll},
    {0x01000053, kVkLWin},  // Super_L
    {0x01000054, kVkRWin},  // Super_R
    {0x01000055, kVkApps},  // Menu
    {0x01000058, kVkHelp},
    {0x01000070, kVkVolumeDown},
    {0x01000071, kVkVolumeMute},
    {0x01000072, kVkVolumeUp},
    {0x01000080, kVkMediaPlayPause},  // MediaPlay
    {0x01000081, kVkMediaStop},
    {0x01000082, kVkMediaPrevTrack},
    {0x01000083, kVkMediaNextTrack},
    {0x01001103, kVkRMenu},  // AltGr
};

// Printable keys by the US symbol they carry, shifted or not.
constexpr std::pair<int, uint16_t> kSymbolKeys[] = {
    {' ', kVkSpace},    {'!', '1'},         {'"', kVkOem7},
    {'#', '3'},         {'$', '4'},         {'%', '5'},
    {'&', '7'},         {'\'', kVkOem7},    {'(', '9'},
    {')', '0'},         {'*', '8'},         {'+', kVkOemPlus},
    {',', kVkOemComma}, {'-', kVkOemMinus}, {'.', kVkOemPeriod},
    {'/', kVkOem2},     {':', kVkOem1},     {';', kVkOem1},
    {'<', kVkOemComma}, {'=', kVkOemPlus},  {'>', kVkOemPeriod},
    {'?', kVkOem2},     {'@', '2'},         {'[', kVkOem4},
    {'\\', kVkOem5},    {']', kVkOem6},     {'^', '6'},
    {'_', kVkOemMinus}, {'`', kVkOem3},     {'{', kVkOem4},
    {'|', kVkOem5},     {'}', kVkOem6},     {'~', kVkOem3},
    {0x2116, '3'},  // '№', Shift+3 of the Russian layout.
};

// The numeric pad's operators when the keypad modifier is set.
constexpr std::pair<int, uint16_t> kKeypadKeys[] = {
    {'*', kVkMultiply}, {'+', kVkAdd},     {'-', kVkSubtract},
    {'/', kVkDivide},   {'.', kVkDecimal}, {',', kVkDecimal},
};

// Upper-case Cyrillic letters from U+0410 ('А') to U+042F ('Я'): the US key
// at the same place of the Russian layout.
constexpr uint16_t kCyrillicKeys[32] = {
    'F', kVkOemComma, 'D',     'U', 'L', 'T',     kVkOem1,      'P',
    'B', 'Q',         'R',     'K', 'V', 'Y',     'J',          'G',
    'H', 'C',         'N',     'E', 'A', kVkOem4, 'W',          'X',
    'I', 'O',         kVkOem6, 'S', 'M', kVkOem7, kVkOemPeriod, 'Z',
};
constexpr int kCyrillicA = 0x0410;
constexpr int kCyrillicIo = 0x0401;  // 'Ё'

template <std::size_t N>
uint16_t Find(const std::pair<int, uint16_t> (&table)[N], int key) {
  for (const auto& [qt_key, virtual_key] : table) {
    if (qt_key == key) return virtual_key;
  }
  return 0;
}

}  // namespace

uint16_t QtKeyToVirtualKey(int qt_key, bool keypad) {
  if (keypad) {
    if (qt_key >= '0' && qt_key <= '9') return kVkNumpad0 + (qt_key - '0');
    if (const uint16_t code = Find(kKeypadKeys, qt_key)) return code;
  }
  if ((qt_key >= '0' && qt_key <= '9') || (qt_key >= 'A' && qt_key <= 'Z')) {
    return static_cast<uint16_t>(qt_key);
  }
  if (qt_key >= kQtF1 && qt_key <= kQtF24) return kVkF1 + (qt_key - kQtF1);
  if (qt_key >= kCyrillicA && qt_key < kCyrillicA + 32) {
    return kCyrillicKeys[qt_key - kCyrillicA];
  }
  if (qt_key == kCyrillicIo) return kVkOem3;
  if (qt_key >= kQtEscape) return Find(kNamedKeys, qt_key);
  return Find(kSymbolKeys, qt_key);
}

}  // namespace solvanexus
