// ReceiveChat either refuses a payload or adds exactly "Партнёр: " and the
// text as the newest transcript line; an accepted text is strict UTF-8
// that converts back to the same bytes and holds no control character.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

#include "base/text_conversion.h"
#include "chat/chat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static solvanexus::Chat chat({});
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    chat.ReceiveChat(std::span(data, size));
  } catch (const std::runtime_error&) {
    if (solvanexus::IsValidChatMessage(text)) std::abort();
    return 0;
  }
  if (chat.Transcript().back() !=
      std::string(solvanexus::kPeerChatPrefix) + text) {
    std::abort();
  }
  const std::u16string wide = solvanexus::Utf8ToUtf16(text);
  if (solvanexus::Utf16ToUtf8(wide) != text || size == 0 || size > 2048) {
    std::abort();
  }
  for (const char16_t c : wide) {
    if (c < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
