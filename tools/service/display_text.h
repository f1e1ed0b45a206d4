#ifndef SOLVANEXUS_SERVICE_DISPLAY_TEXT_H_
#define SOLVANEXUS_SERVICE_DISPLAY_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace solvanexus::service {

// One field of a log line: bytes outside printable ASCII, the space and the
// backslash become "\xNN" (two upper-case hex digits), so no field can end
// the line, start another field or drive a terminal. At most `max_bytes` of
// the input are kept; a longer one ends in "...".
std::string EscapeLogField(std::string_view field, std::size_t max_bytes = 256);

// A name as staff see it: stored as received, every control character
// (C0, DEL, C1) shown as U+FFFD. `name` is valid UTF-8.
std::string DisplayName(std::string_view name);

}  // namespace solvanexus::service

#endif  // SOLVANEXUS_SERVICE_DISPLAY_TEXT_H_
