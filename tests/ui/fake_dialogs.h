#ifndef SOLVANEXUS_TESTS_UI_FAKE_DIALOGS_H_
#define SOLVANEXUS_TESTS_UI_FAKE_DIALOGS_H_

#include <QDir>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

#include "ui/window_dialogs.h"

namespace solvanexus::testing {

// Records every message and answers questions and save dialogs from queues
// the test fills (No and "cancelled" when empty).
class FakeDialogs final : public WindowDialogs {
 public:
  struct Told {
    Icon icon;
    QString title;
    QString text;
  };

  void Tell(QWidget*, Icon icon, const QString& title,
            const QString& text) override {
    told.push_back({icon, title, text});
  }
  bool Ask(QWidget*, const QString& title, const QString& text,
           bool yes_default) override {
    asked.push_back({Icon::kInformation, title, text});
    asked_yes_default.push_back(yes_default);
    if (on_ask) on_ask();
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  QString AskSavePath(QWidget*, const QString& file_name, const QString& filter,
                      const QString& default_suffix) override {
    save_questions.push_back(file_name + "|" + filter + "|" + default_suffix);
    if (save_paths.empty()) return {};
    const QString path = save_paths.front();
    save_paths.pop_front();
    return path;
  }

  QString AskFolder(QWidget*, const QString& title,
                    const QString& start) override {
    folder_questions.push_back(title + "|" + start);
    if (folders.empty()) return {};
    const QString folder = folders.front();
    folders.pop_front();
    return folder;
  }

  std::vector<Told> told;
  std::vector<Told> asked;
  std::vector<bool> asked_yes_default;
  std::deque<bool> answers;
  // Runs while a question is on screen.
  std::function<void()> on_ask;
  std::vector<QString> save_questions;
  std::deque<QString> save_paths;
  std::vector<QString> folder_questions;
  std::deque<QString> folders;
};

// Saves the window's picture as NAME.png into the folder named by
// SX_UI_PICTURES, when set, for a person to look at.
inline void SavePicture(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("SX_UI_PICTURES");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  window->grab().save(folder + "/" + name + ".png");
}

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_UI_FAKE_DIALOGS_H_
