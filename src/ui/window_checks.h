#ifndef SOLVANEXUS_UI_WINDOW_CHECKS_H_
#define SOLVANEXUS_UI_WINDOW_CHECKS_H_

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

class QWidget;

namespace solvanexus {

// What the built-in window checks share. Window thread.

// Fails the check with `message` unless `condition` holds.
inline void Require(bool condition, const char* message) {
  if (!condition) throw std::runtime_error(message);
}

// Runs the window's events until `done` holds or `limit` has passed; false
// when it never held.
template <typename Done>
bool PumpUntil(std::chrono::milliseconds limit, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Runs the window's events for a moment (posted notices, layout, paint).
void PumpEvents();

// `text` without its blanks.
std::string WithoutBlanks(const QString& text);

// A fresh private profile for the program's files while the checks run:
// LOCALAPPDATA (data folder, address book) is its root and XDG_CONFIG_HOME
// (settings, key file, autostart) its "config" folder. The old values come
// back afterwards and the folder is removed. Throws "Cannot create profile
// folder".
class PrivateProfile {
 public:
  PrivateProfile();
  ~PrivateProfile();
  PrivateProfile(const PrivateProfile&) = delete;
  PrivateProfile& operator=(const PrivateProfile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Saved {
    const char* name;
    QByteArray value;
    bool set;
  };
  void Override(Saved& saved, const std::filesystem::path& value);

  QTemporaryDir folder_;
  std::filesystem::path path_;
  Saved data_{"LOCALAPPDATA", {}, false};
  Saved config_{"XDG_CONFIG_HOME", {}, false};
};

// Saves what `widget` shows as a PNG picture at `path`. Throws "Cannot save
// picture".
void SaveWidgetPicture(QWidget& widget, const std::filesystem::path& path);

}  // namespace solvanexus

#endif  // SOLVANEXUS_UI_WINDOW_CHECKS_H_
