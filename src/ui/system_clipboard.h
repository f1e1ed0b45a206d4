#ifndef SOLVANEXUS_UI_SYSTEM_CLIPBOARD_H_
#define SOLVANEXUS_UI_SYSTEM_CLIPBOARD_H_

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace solvanexus {

// The desktop's clipboard (QClipboard) as the exchange's clipboard sync
// sees it. The change count moves on every change the toolkit reports;
// a text this object sets counts once, when it is set, whether the toolkit
// reports it at once or later. Window thread only.
class SystemClipboard final : public QObject, public Clipboard {
  Q_OBJECT

 public:
  explicit SystemClipboard(QObject* parent = nullptr);

  uint64_t ChangeCount() override { return changes_; }
  std::optional<std::u16string> Text(size_t max_units) override;
  bool SetText(std::u16string_view text) override;

 private:
  void Changed();

  uint64_t changes_ = 0;
  // The text this object set, until the toolkit has reported it.
  std::optional<QString> own_text_;
};

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_SYSTEM_CLIPBOARD_H_
