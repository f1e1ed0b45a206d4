#ifndef SOLVANEXUS_BASE_RIGHTS_H_
#define SOLVANEXUS_BASE_RIGHTS_H_

#include <cstdint>

namespace solvanexus {

// Session rights: one byte of these bits.
inline constexpr int kRightView = 1;
inline constexpr int kRightControl = 2;
inline constexpr int kRightChat = 4;
inline constexpr int kAllRights = kRightView | kRightControl | kRightChat;

// Exchange permissions of extended sessions: one byte of these bits, 0 to 3.
inline constexpr int kExchangeFiles = 1;
inline constexpr int kExchangeClipboard = 2;
inline constexpr int kMaxExchangePermissions =
    kExchangeFiles | kExchangeClipboard;

// 1 to 7 without control-but-no-view (2 and 6).
constexpr bool IsValidRights(std::int64_t rights) {
  return rights >= 1 && rights <= kAllRights &&
         (rights & (kRightView | kRightControl)) != kRightControl;
}

}  // namespace solvanexus

#endif  // SOLVANEXUS_BASE_RIGHTS_H_
