/*
 * Qt Test cases, run without a GUI, for the address book's storage rules. They cover which entry
 * strings are valid; how lists are deduplicated, capped and ordered; and how files are read,
 * flagged as damaged and saved. Every test works in a Support folder inside one QTemporaryDir, and
 * init removes that folder before each test so none sees another's files. LogLines captures what
 * the book logs for its own lifetime.
 */
#include "ui/address_book.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>

#include "base/log.h"
#include "support/temp_dir.h"
#include "ui/ui_test_main.h"

namespace solvanexus {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Collects the log lines of one test.
struct LogLines {
  LogLines() {
    // The sink captures this, so the destructor must clear it before the vector goes away.
    SetLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogLines() { SetLogSink(nullptr); }
  std::vector<std::string> lines;
};

class AddressBookTest : public QObject {
  Q_OBJECT

 private:
  std::filesystem::path Folder() const {
    return std::filesystem::path(dir_.path().toStdString()) / "Support";
  }

  QTemporaryDir dir_;

 private slots:
  void init() { std::filesystem::remove_all(Folder()); }

  void ValidatesItems_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("valid");
    // Rows cover each accepted ID form and the near misses around them: lower case, a wrong
    // leading letter, 11 characters, a public or over-long LAN address, a host name, and a missing
    // colon or unknown prefix.
    QTest::newRow("relay ID") << "I:ABCDEF123456" << true;
    QTest::newRow("public ID") << "I:G123456789AB" << true;
    QTest::newRow("permanent ID") << "I:K123456789AB" << true;
    QTest::newRow("lower case ID") << "I:g123456789ab" << false;
    QTest::newRow("other letter") << "I:H123456789AB" << false;
    QTest::newRow("11 characters") << "I:G123456789A" << false;
    QTest::newRow("private LAN") << "L:192.168.1.10" << true;
    QTest::newRow("public LAN") << "L:8.8.8.8" << false;
    QTest::newRow("host name") << "L:localhost" << false;
    QTest::newRow("16 characters") << "L:192.168.001.100" << false;
    QTest::newRow("no colon") << "IXABCDEF123456" << false;
    QTest::newRow("bare prefix") << "L:" << false;
    QTest::newRow("other kind") << "X:ABCDEF123456" << false;
  }
  void ValidatesItems() {
    QFETCH(QString, entry);
    QFETCH(bool, valid);
    QCOMPARE(IsAddressEntry(entry.toStdString()), valid);
  }

  void PartnerBoxBecomesAnEntry() {
    // Grouping spaces and dashes are dropped and the ID is upper-cased, and a LAN address is
    // trimmed. A 70-character input comes back as 65 characters.
    QCOMPARE(CurrentPartnerEntry("g123 4567-89ab", true),
             std::string("I:G123456789AB"));
    QCOMPARE(CurrentPartnerEntry(" 192.168.1.10\t", false),
             std::string("L:192.168.1.10"));
    QCOMPARE(CurrentPartnerEntry(std::string(70, 'a'), true).size(), 65u);
  }

  // 15 addresses, one again, a public one and garbage: 12 stay, the
  // repeated one in front, and a file round trip keeps them.
  void LanHistoryKeepsTwelveNewestFirst() {
    // After 15 adds the list holds 15 down to 4, capped at 12. Re-adding .10 moves it to the front
    // without growing the list, and the public and invalid inputs are ignored.
    AddressList history;
    for (int i = 1; i <= 15; ++i) {
      AddLanAddress(history, "192.168.1." + std::to_string(i));
    }
    AddLanAddress(history, "192.168.1.10");
    AddLanAddress(history, "8.8.8.8");
    AddLanAddress(history, "invalid-code");
    QCOMPARE(history.size(), 12u);
    QCOMPARE(history.front(), std::string("192.168.1.10"));
    QCOMPARE(history[1], std::string("192.168.1.15"));
    QCOMPARE(history.back(), std::string("192.168.1.4"));
    const auto path = Folder() / kLanHistoryFileName;
    QVERIFY(SaveLanHistoryAtomically(path, history));
    const AddressFile read = ReadLanHistoryFile(path);
    QVERIFY(read.items == history);
    QVERIFY(!read.damaged);
  }

  void EntriesAreDeduplicatedAndWrittenOnePerLine() {
    AddressList recent;
    AddEntry(recent, "L:192.168.1.10");
    AddEntry(recent, "I:G123456789AB");
    AddEntry(recent, "I:G123456789AB");
    AddEntry(recent, "I:not-an-id!");
    // Duplicates collapse, the invalid ID is dropped and the newest entry comes first.
    QVERIFY((recent == AddressList{"I:G123456789AB", "L:192.168.1.10"}));
    const auto path = Folder() / kRecentFileName;
    QVERIFY(SaveEntriesAtomically(path, recent));
    QCOMPARE(ReadFileBytes(path),
             std::string("I:G123456789AB\nL:192.168.1.10\n"));
    QVERIFY(ReadEntryFile(path).items == recent);
    // Only valid items are written, at most 32.
    AddressList many{"garbage"};
    // After one invalid item come 40 IDs: I: plus ten A plus two digits. Only 32 are written, and
    // the reread starts at suffix 10, so the earliest valid items are the ones kept.
    for (int i = 0; i < 40; ++i) {
      many.push_back("I:" + std::string(10, 'A') + std::to_string(10 + i));
    }
    QVERIFY(SaveEntriesAtomically(path, many));
    const AddressFile reread = ReadEntryFile(path);
    QCOMPARE(reread.items.size(), 32u);
    QCOMPARE(reread.items.front(), std::string("I:AAAAAAAAAA10"));
    // An empty path cannot be saved to.
    QVERIFY(!SaveEntriesAtomically({}, recent));
  }

  // Reading: CR LF lines, duplicates skipped quietly; an invalid line or an
  // oversized file marks the file damaged; nothing is written back.
  void ReadsLinesAndFlagsDamage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("damaged");
    // Rows cover CR LF endings with no final newline, a silently skipped duplicate, and damage
    // from a public address or a blank line that still lets later lines be read. A line padded
    // with newlines to 4096 bytes stays readable but damaged, while 5000 bytes yields nothing, so
    // the size limit lies between the two.
    QTest::newRow("CR LF and no final break")
        << QByteArray("I:ABCDEF123456\r\nL:10.0.0.1")
        << QStringList{"I:ABCDEF123456", "L:10.0.0.1"} << false;
    QTest::newRow("duplicate") << QByteArray("L:10.0.0.1\nL:10.0.0.1\n")
                               << QStringList{"L:10.0.0.1"} << false;
    QTest::newRow("invalid line")
        << QByteArray("L:10.0.0.1\nL:8.8.8.8\n\nI:ABCDEF123456\n")
        << QStringList{"L:10.0.0.1", "I:ABCDEF123456"} << true;
    QTest::newRow("5000 bytes")
        << QByteArray("L:10.0.0.1\n").leftJustified(5000, '\n') << QStringList{}
        << true;
    QTest::newRow("4096 bytes")
        << QByteArray("L:10.0.0.1\n").leftJustified(4096, '\n')
        << QStringList{"L:10.0.0.1"} << true;
  }
  void ReadsLinesAndFlagsDamage() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, items);
    QFETCH(bool, damaged);
    std::filesystem::create_directories(Folder());
    const auto path = Folder() / kRecentFileName;
    WriteFileBytes(path, bytes.toStdString());
    const AddressFile read = ReadEntryFile(path);
    AddressList expected;
    for (const QString& item : items) expected.push_back(item.toStdString());
    QVERIFY(read.items == expected);
    QCOMPARE(read.damaged, damaged);
    // Reading never rewrites the file, whatever it contained.
    QCOMPARE(ReadFileBytes(path), bytes.toStdString());
    QVERIFY(!ReadEntryFile(Folder() / "missing.txt").damaged);
  }

  // The file has twenty lines; reading keeps the first 12 and stops, so the last item kept is the
  // twelfth line.
  void ReadingStopsAtTheLimit() {
    std::filesystem::create_directories(Folder());
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "10.0.0." + std::to_string(i) + "\n";
    WriteFileBytes(Folder() / kLanHistoryFileName, text);
    const AddressFile read = ReadLanHistoryFile(Folder() / kLanHistoryFileName);
    QCOMPARE(read.items.size(), 12u);
    QCOMPARE(read.items.back(), std::string("10.0.0.12"));
  }

  // A damaged file is logged and left as it is by loading; the book starts
  // with what could be read.
  void LoadReportsDamagedFileAndLeavesIt() {
    LogLines log;
    std::filesystem::create_directories(Folder());
    // 5000 bytes is over the read limit, so the recent list loads empty while favourites load
    // normally; the single log line names the file by its base name.
    const std::string oversized(5000, 'x');
    WriteFileBytes(Folder() / kRecentFileName, oversized);
    WriteFileBytes(Folder() / kFavoritesFileName, "I:G123456789AB\n");
    AddressBook book(Folder());
    book.Load();
    QVERIFY(book.recent().empty());
    QVERIFY((book.favourites() == AddressList{"I:G123456789AB"}));
    QCOMPARE(ReadFileBytes(Folder() / kRecentFileName), oversized);
    QVERIFY((log.lines == std::vector<std::string>{
                              "Address book file damaged, left unchanged: "
                              "native-recent-v1.txt"}));
  }

  // Without a recent file the LAN history seeds it, newest in front.
  void LoadSeedsRecentFromLanHistory() {
    std::filesystem::create_directories(Folder());
    // Seeding keeps the file's order and adds L: prefixes but writes no recent file. Once an empty
    // recent file exists, a reload uses it and the seed is gone.
    WriteFileBytes(Folder() / kLanHistoryFileName, "10.0.0.2\n10.0.0.1\n");
    AddressBook book(Folder());
    book.Load();
    QVERIFY((book.recent() == AddressList{"L:10.0.0.2", "L:10.0.0.1"}));
    QVERIFY(!std::filesystem::exists(Folder() / kRecentFileName));
    WriteFileBytes(Folder() / kRecentFileName, "");
    book.Load();
    QVERIFY(book.recent().empty());
  }

  void RemembersPeersAndTheirLanAddress() {
    AddressBook book(Folder());
    book.Load();
    book.RememberSuccessfulPeer("I:ABCDEF123456");
    book.RememberSuccessfulPeer("L:192.168.1.10");
    // A public address is neither listed nor added to the history; the private one goes into the
    // LAN history without its prefix.
    book.RememberSuccessfulPeer("L:8.8.8.8");
    QVERIFY((book.recent() == AddressList{"L:192.168.1.10", "I:ABCDEF123456"}));
    QVERIFY((book.lan_history() == AddressList{"192.168.1.10"}));
    // A second book over the same folder shows that both lists were saved.
    AddressBook reloaded(Folder());
    reloaded.Load();
    QVERIFY(reloaded.recent() == book.recent());
    QVERIFY(reloaded.lan_history() == book.lan_history());
  }

  // Saving replaces the file through a sibling; a failed save leaves the
  // old file and, for favourites and removals, the list unchanged.
  void FailedSavesKeepFilesAndLists() {
    AddressBook book(Folder());
    book.Load();
    // Toggling adds and then removes the favourite; a too-short ID is refused with kInvalid.
    QCOMPARE(book.ToggleFavorite("I:G123456789AB"), AddressBook::Change::kDone);
    QVERIFY(book.IsFavorite("I:G123456789AB"));
    QCOMPARE(book.ToggleFavorite("I:G123456789AB"), AddressBook::Change::kDone);
    QVERIFY(book.favourites().empty());
    QCOMPARE(book.ToggleFavorite("I:G12"), AddressBook::Change::kInvalid);
    QCOMPARE(book.ToggleFavorite("L:10.0.0.1"), AddressBook::Change::kDone);
    const std::string saved = ReadFileBytes(Folder() / kFavoritesFileName);
    QCOMPARE(saved, std::string("L:10.0.0.1\n"));
    // Only the favourites file is in the folder, so the save left no temporary sibling behind.
    QVERIFY((std::distance(std::filesystem::directory_iterator(Folder()),
                           std::filesystem::directory_iterator()) == 1));

    // The rename cannot replace a folder: the save fails cleanly.
    std::filesystem::create_directories(Folder() / kRecentFileName / "x");
    LogLines log;
    // The recent list in memory still gains the peer although saving it fails; the failure is only
    // logged.
    book.RememberSuccessfulPeer("I:ABCDEF123456");
    QVERIFY((book.recent() == AddressList{"I:ABCDEF123456"}));
    QVERIFY((log.lines ==
             std::vector<std::string>{"Не удалось сохранить недавние ПК."}));
    // RemoveEntry, unlike remembering a peer, reports the failed save and keeps the entry.
    QCOMPARE(book.RemoveEntry("I:ABCDEF123456"),
             AddressBook::Change::kSaveFailed);
    QVERIFY((book.recent() == AddressList{"I:ABCDEF123456"}));
    QVERIFY(!std::filesystem::exists(Folder() / "native-recent-v1.txt.tmp"));

    std::filesystem::remove(Folder() / kFavoritesFileName);
    std::filesystem::create_directories(Folder() / kFavoritesFileName / "x");
    QCOMPARE(book.ToggleFavorite("I:ABCDEF123456"),
             AddressBook::Change::kSaveFailed);
    QVERIFY((book.favourites() == AddressList{"L:10.0.0.1"}));

    // A book with no folder still loads, but saving a favourite reports kSaveFailed.
    AddressBook no_folder(std::nullopt);
    no_folder.Load();
    QCOMPARE(no_folder.ToggleFavorite("L:10.0.0.1"),
             AddressBook::Change::kSaveFailed);
  }

  void RemovesFromTheActiveTab() {
    AddressBook book(Folder());
    book.Load();
    book.RememberSuccessfulPeer("I:ABCDEF123456");
    book.ToggleFavorite("I:ABCDEF123456");
    // ShowTab(true) makes favourites the active list, so RemoveEntry removes the entry from
    // favourites only and rewrites that file empty.
    book.ShowTab(true);
    QCOMPARE(book.active().size(), 1u);
    QCOMPARE(book.RemoveEntry("I:ABCDEF123456"), AddressBook::Change::kDone);
    QVERIFY(book.favourites().empty());
    QCOMPARE(book.recent().size(), 1u);
    QCOMPARE(ReadFileBytes(Folder() / kFavoritesFileName), std::string());
  }

  void FolderFollowsTheDataFolder() {
    // Only HOME is set, so the folder falls back to .local/share under it; with no variables at
    // all there is no folder.
    const std::map<std::string, std::string> env = {{"HOME", "/home/u"}};
    const auto folder = AddressBookFolder([&](const char* name) -> const char* {
      const auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    });
    QCOMPARE(folder->string(),
             std::string("/home/u/.local/share/Solvanexus-Support"));
    QVERIFY(!AddressBookFolder([](const char*) { return nullptr; }));
  }
};

}  // namespace
}  // namespace solvanexus

SX_UI_TEST_GUILESS_MAIN(solvanexus::AddressBookTest, "address_book_test");
#include "address_book_test.moc"
