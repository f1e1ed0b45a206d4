#ifndef SOLVANEXUS_UI_WINDOW_DIALOGS_H_
#define SOLVANEXUS_UI_WINDOW_DIALOGS_H_

#include <QString>

class QWidget;

namespace solvanexus {

// The message boxes and file questions the windows ask. Window thread only.
// Tests pass their own answers instead of the standard dialogs.
class WindowDialogs {
 public:
  enum class Icon { kInformation, kWarning, kError };

  virtual ~WindowDialogs() = default;

  // A message box with one OK button.
  virtual void Tell(QWidget* parent, Icon icon, const QString& title,
                    const QString& text) = 0;
  // A question with Yes and No; true for Yes. `yes_default` picks the
  // button Enter presses.
  virtual bool Ask(QWidget* parent, const QString& title, const QString& text,
                   bool yes_default) = 0;
  // A save dialog proposing `file_name`, asking before overwriting; the
  // chosen path, or empty when cancelled.
  virtual QString AskSavePath(QWidget* parent, const QString& file_name,
                              const QString& filter,
                              const QString& default_suffix) = 0;
  // A folder picker starting in `start`; the chosen folder, or empty when
  // cancelled.
  virtual QString AskFolder(QWidget* parent, const QString& title,
                            const QString& start) = 0;
};

// The standard Qt dialogs.
WindowDialogs& StandardDialogs();

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_WINDOW_DIALOGS_H_
