/*
 * Implements WindowDialogs with QMessageBox and QFileDialog, each run modally through exec;
 * StandardDialogs hands out one shared instance made on its first call.
 */
#include "ui/window_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace solvanexus {
namespace {

class StandardWindowDialogs final : public WindowDialogs {
 public:
  void Tell(QWidget* parent, Icon icon, const QString& title,
            const QString& text) override {
    // kError, and any other value, maps to Critical.
    const QMessageBox::Icon shown =
        icon == Icon::kInformation ? QMessageBox::Information
        : icon == Icon::kWarning   ? QMessageBox::Warning
                                   : QMessageBox::Critical;
    QMessageBox box(shown, title, text, QMessageBox::Ok, parent);
    box.exec();
  }

  bool Ask(QWidget* parent, const QString& title, const QString& text,
           bool yes_default) override {
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(yes_default ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }

  QString AskSavePath(QWidget* parent, const QString& file_name,
                      const QString& filter,
                      const QString& default_suffix) override {
    // No title; file_name serves as the starting place and selectFile proposes it as the name.
    QFileDialog dialog(parent, QString(), file_name, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(default_suffix);
    dialog.selectFile(file_name);
    // A cancelled dialog gives empty, as does an accepted one with no selection.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
  }

  QString AskFolder(QWidget* parent, const QString& title,
                    const QString& start) override {
    // Qt returns an empty string when cancelled, matching the interface.
    return QFileDialog::getExistingDirectory(parent, title, start);
  }
};

}  // namespace

WindowDialogs& StandardDialogs() {
  // A function-local static: built once on first call and kept until the program exits.
  static StandardWindowDialogs dialogs;
  return dialogs;
}

}  // namespace solvanexus
