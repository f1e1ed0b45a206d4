/*
 * Tests StartupOptions, which writes an autostart desktop entry and a start-in-tray setting, all
 * inside one temporary folder. Options builds the object from an entry path, a settings file path
 * and a lambda that reports the executable, so a slot can pretend the program lives anywhere. init
 * wipes both folders before each slot, so no registration or setting carries from one slot to the
 * next.
 */
#include "ui/startup_options.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "support/temp_dir.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::ReadFileBytes;

class StartupOptionsTest : public QObject {
  Q_OBJECT

 private:
  std::filesystem::path Root() const { return dir_.path().toStdString(); }
  // The executable path is captured by value, so the lambda stays valid after the caller's
  // argument is gone.
  StartupOptions Options(const std::filesystem::path& executable) const {
    return StartupOptions(
        AutostartEntry(Root() / "autostart" / "solvanexus.desktop"),
        SettingsFile(Root() / "config" / "settings-v1.txt"),
        [executable] { return executable; });
  }

  // RunUiTest makes one test object, so every slot shares this folder and relies on init to clear
  // it.
  QTemporaryDir dir_;

 private slots:
  void init() {
    std::filesystem::remove_all(Root() / "autostart");
    std::filesystem::remove_all(Root() / "config");
  }

  // Rows with an empty command are paths StartupCommandLine must reject: a quote, a line break, a
  // dollar, a backslash or a percent. An accepted path comes back in double quotes followed by "
  // --startup", blanks and all.
  void QuotesTheExecutable_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("command");
    QTest::newRow("blank in path")
        << "/opt/Solva nexus/solvanexus"
        << "\"/opt/Solva nexus/solvanexus\" --startup";
    QTest::newRow("windows style") << "C:/Program Files/Solvanexus/x.exe"
                                   << "\"C:/Program Files/Solvanexus/x.exe\" "
                                      "--startup";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("double quote") << "/opt/a\"b"
                                  << "";
    QTest::newRow("line break") << "/opt/a\nExec=evil"
                                << "";
    QTest::newRow("dollar") << "/opt/$HOME/x"
                            << "";
    QTest::newRow("backslash") << "/opt/a\\b"
                               << "";
    QTest::newRow("percent") << "/opt/%f"
                             << "";
  }
  void QuotesTheExecutable() {
    QFETCH(QString, path);
    QFETCH(QString, command);
    std::string error;
    std::string result;
    // A rejected path shows up as a std::runtime_error, whose message is kept for the rows that
    // expect no command.
    try {
      result = StartupCommandLine(path.toStdString());
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    // An empty expected command stands for rejection, so only the error text is compared there.
    if (command.isEmpty()) {
      QCOMPARE(error, std::string("Invalid startup path"));
    } else {
      QCOMPARE(result, command.toStdString());
    }
  }

  // The file's Exec line is the quoted command for the current executable. Under another
  // executable path the same entry reads as unregistered until ApplyAutostart(true) rewrites it.
  void WritesTheDesktopEntry() {
    StartupOptions options = Options("/opt/solvanexus/solvanexus");
    QVERIFY(!options.IsAutostartRegistered());
    QVERIFY(options.ApplyAutostart(true));
    QVERIFY(options.IsAutostartRegistered());
    QCOMPARE(ReadFileBytes(Root() / "autostart" / "solvanexus.desktop"),
             std::string("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Solvanexus\n"
                         "Exec=\"/opt/solvanexus/solvanexus\" --startup\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n"));
    // An entry of another copy reads as off; checking rewrites it.
    StartupOptions moved = Options("/usr/local/bin/solvanexus");
    QVERIFY(!moved.IsAutostartRegistered());
    QVERIFY(moved.ApplyAutostart(true));
    QVERIFY(moved.IsAutostartRegistered());
    // Turning autostart off deletes the entry; turning it off again succeeds with nothing to
    // delete.
    QVERIFY(moved.ApplyAutostart(false));
    QVERIFY(
        !std::filesystem::exists(Root() / "autostart" / "solvanexus.desktop"));
    QVERIFY(moved.ApplyAutostart(false));  // Nothing to remove: fine.
  }

  // Each failure, whether a rejected path, no locations at all (both nullopt) or an autostart path
  // taken by a plain file, makes Apply return false and the status read as off, without throwing.
  void FailuresReadAsOff() {
    StartupOptions bad_path = Options("/opt/a\"b");
    QVERIFY(!bad_path.ApplyAutostart(true));
    QVERIFY(!bad_path.IsAutostartRegistered());
    StartupOptions no_folders(std::nullopt, std::nullopt,
                              [] { return std::filesystem::path("/x"); });
    QVERIFY(!no_folders.ApplyAutostart(true));
    QVERIFY(!no_folders.ApplyStartInTray(true));
    QVERIFY(!no_folders.IsStartInTray());
    // The autostart folder is a file: nothing can be saved.
    std::ofstream(Root() / "autostart") << "x";
    // The plain file where the folder belongs stops the entry from being written; it is removed
    // afterwards so the shared folder is left as it was.
    QVERIFY(!Options("/opt/x").ApplyAutostart(true));
    std::filesystem::remove(Root() / "autostart");
  }

  // The setting is stored under StartInTray as a single byte, 1 for on and 0 for off. The text "1"
  // is a different value and reads as off, so the stored byte is compared, not its printed form.
  void StoresStartInTray() {
    StartupOptions options = Options("/opt/x");
    QVERIFY(!options.IsStartInTray());
    QVERIFY(options.ApplyStartInTray(true));
    QVERIFY(options.IsStartInTray());
    SettingsFile settings(Root() / "config" / "settings-v1.txt");
    QCOMPARE(settings.Get("StartInTray"),
             std::optional<std::string>(std::string(1, '\1')));
    QVERIFY(options.ApplyStartInTray(false));
    QVERIFY(!options.IsStartInTray());
    QCOMPARE(settings.Get("StartInTray"),
             std::optional<std::string>(std::string(1, '\0')));
    settings.Set("StartInTray", "1");  // Text, not the byte: off.
    QVERIFY(!options.IsStartInTray());
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_GUILESS_MAIN(solvanexus::StartupOptionsTest, "startup_options_test");
#include "startup_options_test.moc"
