#ifndef SOLVANEXUS_PLATFORM_CLIPBOARD_H_
#define SOLVANEXUS_PLATFORM_CLIPBOARD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvanexus {

// The system clipboard's plain text, as the exchange's clipboard sync sees
// it. Every call is made on the window thread (the toolkit's clipboard lives
// there), by the exchange engine while it holds the exchange lock, so an
// implementation never calls back into the exchange and never blocks.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // A counter that moves whenever the clipboard's content changes, whoever
  // changed it (this program included). Only equality matters.
  virtual uint64_t ChangeCount() = 0;

  // The clipboard's text as UTF-16 code units (no terminator; unpaired
  // surrogates are passed on, the caller refuses them); nullopt when the
  // clipboard holds no text or cannot be read now. An implementation may
  // stop reading beyond `max_units` and return more than `max_units` units
  // only to say "too long".
  virtual std::optional<std::u16string> Text(size_t max_units) = 0;

  // Replaces the clipboard's content with `text`. False when the clipboard
  // could not be written (the text is then dropped). When it returns,
  // ChangeCount() already includes this change.
  virtual bool SetText(std::u16string_view text) = 0;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_PLATFORM_CLIPBOARD_H_
