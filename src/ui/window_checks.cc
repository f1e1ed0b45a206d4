/*
 * Helpers for the built-in window checks: running pending events, text without spaces, a temporary
 * profile that environment variables point the program's data and settings to, and saving a
 * widget's picture. PrivateProfile sets its variables on construction and puts back or unsets each
 * on destruction.
 */
#include "ui/window_checks.h"

#include <QDir>
#include <QImageWriter>
#include <QWidget>

namespace solvanexus {

void PumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Sending posted events between two passes handles the work they post in turn.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

std::string WithoutBlanks(const QString& text) {
  std::string result;
  // Only the space character is dropped; tabs and other blanks stay.
  for (const char c : text.toStdString()) {
    if (c != ' ') result += c;
  }
  return result;
}

PrivateProfile::PrivateProfile()
    : folder_(QDir::tempPath() + "/solvanexus-profile-XXXXXX") {
  if (!folder_.isValid()) {
    throw std::runtime_error("Cannot create profile folder");
  }
  path_ = folder_.path().toStdString();
  Override(data_, path_);
  Override(config_, path_ / "config");
}

PrivateProfile::~PrivateProfile() {
  for (const Saved* saved : {&config_, &data_}) {
    if (saved->set) {
      qputenv(saved->name, saved->value);
    } else {
      qunsetenv(saved->name);
    }
  }
}

void PrivateProfile::Override(Saved& saved,
                              const std::filesystem::path& value) {
  // Kept apart from the value, so a variable that was set but empty is put back rather than unset.
  saved.set = qEnvironmentVariableIsSet(saved.name);
  saved.value = qgetenv(saved.name);
  qputenv(saved.name, QByteArray::fromStdString(value.string()));
}

void SaveWidgetPicture(QWidget& widget, const std::filesystem::path& path) {
  PumpEvents();
  QImageWriter writer(QString::fromStdString(path.string()), "png");
  if (!writer.write(widget.grab().toImage())) {
    throw std::runtime_error("Cannot save picture");
  }
}

}  // namespace solvanexus
