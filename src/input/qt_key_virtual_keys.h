#ifndef SOLVANEXUS_INPUT_QT_KEY_VIRTUAL_KEYS_H_
#define SOLVANEXUS_INPUT_QT_KEY_VIRTUAL_KEYS_H_

#include <cstdint>

namespace solvanexus {

// The Windows virtual-key code the Viewer sends for a Qt key event, 0 for
// keys that are not forwarded. `qt_key` is the event's key() value (a
// Qt::Key number, taken as a plain integer so that this table needs no
// windowing library); `keypad` tells that the event carried the keypad
// modifier, which turns digits, operators and the cursor block into their
// numeric-pad codes.
//
// Keys are mapped by position: shifted US symbols give the key they are on
// ('!' gives '1'), and the Cyrillic letters of the Russian layout give the
// key of the same place on a US keyboard ('Ф' gives 'A', 'М' gives 'V'), so
// shortcuts such as Ctrl+V reach the Host whatever layout the Viewer uses.
// Qt does not tell left from right modifiers: Shift, Ctrl and Alt give the
// generic codes, AltGr gives right Alt.
uint16_t QtKeyToVirtualKey(int qt_key, bool keypad);

}  // namespace solvanexus

#endif  // SOLVANEXUS_INPUT_QT_KEY_VIRTUAL_KEYS_H_
