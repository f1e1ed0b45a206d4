/*
 * Tells which virtual-key codes need the extended-key flag: the contiguous 0x21 to 0x28 run plus
 * seven single codes.
 */
#include "platform/virtual_keys.h"

namespace solvanexus {

bool IsExtendedVirtualKey(uint16_t virtual_key) {
  return (virtual_key >= kVkPrior && virtual_key <= kVkDown) ||
         virtual_key == kVkInsert || virtual_key == kVkDelete ||
         virtual_key == kVkLWin || virtual_key == kVkRWin ||
         virtual_key == kVkDivide || virtual_key == kVkRControl ||
         virtual_key == kVkRMenu;
}

}  // namespace solvanexus
