// Two exchange engines back to back: each message one side produces is
// handed straight to the other.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/text_conversion.h"
#include "exchange/exchange.h"
#include "exchange_test_util.h"
#include "memory_files.h"
#include "support/bytes.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/test_folders.h"
#include "support/wait.h"

namespace solvanexus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Bytes;
using ::testing::ElementsAre;
using testing::ErrorOf;
using testing::FakeClipboard;
using testing::FolderNames;
using ::testing::IsEmpty;
using testing::MemoryFiles;

// Final statuses of the receiving and the sending side after a verified transfer.
constexpr std::string_view kReceived = "Файл получен. SHA-256 проверен.";
constexpr std::string_view kDelivered = "Файл доставлен и проверен.";

// Copies bytes into a string so they can be compared with file contents read back as text.
std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Hooks with only the clipboard set; every other hook keeps its default.
ExchangeHooks WithClipboard(Clipboard* clipboard) {
  ExchangeHooks hooks;
  hooks.clipboard = clipboard;
  return hooks;
}

// One side; the Viewer's exchange folder is its folder.
struct Side {
  // Member order matters: folder and clipboard are built before engine, which keeps a pointer to
  // clipboard and gets folder as its exchange folder. Zero chunk spacing sends chunks without
  // delay, and ask_replace sends replacements to the receiving user's question.
  Side(const fs::path& dir, ExchangeSide side)
      : folder(dir),
        side(side),
        engine(WithClipboard(&clipboard),
               ExchangeOptions{.chunk_spacing = 0ms,
                               .exchange_folder = Created(folder),
                               .ask_replace = true}) {}
  // Creates the folder before the engine is constructed with it and returns its path as a string
  // for the options.
  static std::string Created(const fs::path& folder) {
    fs::create_directories(folder);
    return folder.string();
  }
  fs::path folder;
  ExchangeSide side;
  FakeClipboard clipboard;
  ExchangeEngine engine;
};

class ExchangePairTest : public ::testing::Test {
 protected:
  ExchangePairTest() {
    for (Side* side : {&host_, &viewer_}) {
      side->engine.EnableExchange(kExchangeFiles | kExchangeClipboard,
                                  side->side);
      // Pushing once at start lets each engine record the clipboard as it stands, so later tests
      // see only what is copied afterwards.
      side->engine.PushClipboardText();  // The window's first look.
    }
  }

  // Moves messages both ways until neither side has one; `tamper` may
  // change or drop (empty) each message on its way. Returns the count.
  // The file workers' reads, writes and saves count as part of the way.
  int Pump(const std::function<void(Bytes&)>& tamper = nullptr) {
    int moved = 0;
    // Each round tries both directions; the loop stops after a round in which neither side had a
    // message, so replies and follow-up chunks are carried until the exchange settles.
    for (bool any = true; any;) {
      any = false;
      for (auto [from, to] :
           {std::pair{&viewer_, &host_}, std::pair{&host_, &viewer_}}) {
        std::optional<Bytes> message = Next(*from);
        if (!message) continue;
        any = true;
        ++moved;
        if (tamper) tamper(*message);
        // An emptied message counts as moved but is not delivered, which lets a tamper drop
        // messages.
        if (!message->empty()) to->engine.HandleExchange(*message);
      }
    }
    return moved;
  }

  // The next message of `side` once its file work is done.
  static std::optional<Bytes> Next(Side& side) {
    // Waiting for the file worker first makes messages it would queue (read chunks, answers after
    // writes) visible; without it NextExchangeMessage could come back empty while work is pending
    // and Pump would stop early.
    side.engine.WaitForFileWork();
    return side.engine.NextExchangeMessage();
  }

  void WriteFile(const fs::path& path, const Bytes& bytes) {
    testing::WriteFileBytes(path, Text(bytes));
  }

  // Both folders sit under the per-test folder, so each test starts from empty folders.
  Side host_{testing::TestFolder() / "host", ExchangeSide::kHost};
  Side viewer_{testing::TestFolder() / "viewer", ExchangeSide::kViewer};
};

TEST_F(ExchangePairTest, FilesArriveIntactInBothDirections) {
  struct Case {
    std::string name;
    size_t size;
    bool upload;
  };
  // Cyrillic with letters outside the Russian alphabet (і ї є ґ ў).
  for (const Case& c :
       {Case{"empty.bin", 0, true}, Case{"several-chunks.bin", 100'000, true},
        Case{"Звіт-їжак-єнот-ґанок-ўсё.txt", 40'000, true},
        Case{"download.bin", 70'000, false}}) {
    SCOPED_TRACE(c.name);
    const Bytes content = testing::RandomBytes(c.size, 7);
    // An upload goes from the viewer to the host and a download the other way, but the viewer
    // starts both.
    Side& sender = c.upload ? viewer_ : host_;
    Side& receiver = c.upload ? host_ : viewer_;
    WriteFile(sender.folder / c.name, content);
    if (c.upload) {
      viewer_.engine.Upload((viewer_.folder / c.name).string(),
                            host_.folder.string(), false);
    } else {
      viewer_.engine.Download((host_.folder / c.name).string(),
                              viewer_.folder.string(), false);
      // A download leaves a nonzero request id until the host answers it.
      EXPECT_NE(viewer_.engine.View().pending_request, 0u);
    }
    Pump();
    EXPECT_EQ(testing::ReadFileBytes(receiver.folder / c.name), Text(content));
    EXPECT_EQ(receiver.engine.View().status, kReceived);
    EXPECT_EQ(sender.engine.View().status, kDelivered);
    EXPECT_FALSE(host_.engine.View().busy());
    EXPECT_FALSE(viewer_.engine.View().busy());
    // No temporary file is left behind.
    for (const std::string& name : FolderNames(receiver.folder)) {
      // Temporary files use this prefix, so none may remain after a finished transfer.
      EXPECT_FALSE(name.starts_with(".solvanexus-")) << name;
    }
  }
}

TEST_F(ExchangePairTest, CorruptedChunkLeavesNoFile) {
  WriteFile(viewer_.folder / "a.bin", testing::RandomBytes(50'000, 1));
  viewer_.engine.Upload((viewer_.folder / "a.bin").string(),
                        host_.folder.string(), false);
  Pump([](Bytes& message) {
    // Flips the lowest bit of the last byte of every chunk, so only the checksum check can catch
    // it.
    if (message[0] == uint8_t(ExchangeOp::kFileChunk)) message.back() ^= 1;
  });
  EXPECT_EQ(host_.engine.View().status,
            "Ошибка обмена: File checksum mismatch");
  EXPECT_EQ(viewer_.engine.View().status, "Обмен: File checksum mismatch");
  // The receiver leaves neither the final file nor a temporary file behind.
  EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
  EXPECT_FALSE(viewer_.engine.View().busy());
}

TEST_F(ExchangePairTest, SizeLimitOfTwoGibibytes) {
  // Sparse files: nothing of them is written.
  for (uint64_t size : {kMaxTransferFileBytes, kMaxTransferFileBytes + 1}) {
    const fs::path path = viewer_.folder / std::to_string(size);
    WriteFile(path, {});
    // resize_file extends the empty file without writing data, so a 2 GiB file costs no disk.
    fs::resize_file(path, size);
    if (size == kMaxTransferFileBytes) {
      EXPECT_NO_THROW(
          viewer_.engine.Upload(path.string(), host_.folder.string(), false));
    } else {
      EXPECT_EQ(ErrorOf([&] {
                  viewer_.engine.Upload(path.string(), host_.folder.string(),
                                        false);
                }),
                "File exceeds 2 GB or is unavailable");
    }
    // Clears the accepted transfer so the next iteration's Upload is not refused as busy.
    viewer_.engine.CancelTransfer(false);
  }
  // The receiver's side of the limit, with hand-written announcements.
  for (uint64_t size : {kMaxTransferFileBytes + 1, kMaxTransferFileBytes}) {
    // Consecutive sizes differ in parity, so the two announcements get the distinct ids 40 and 41.
    const uint64_t id = 40 + size % 2;
    host_.engine.HandleExchange(
        WriteFileStart(id, host_.folder.string(), "big.bin", size, false));
    const Bytes answer = *Next(host_);
    // The oversized announcement comes first, while no transfer is active, so its refusal can only
    // be due to the size.
    if (size > kMaxTransferFileBytes) {
      EXPECT_EQ(answer, WriteExchangeError(id, "Transfer busy or too large"));
      EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
    } else {
      EXPECT_EQ(answer, WriteIdMessage(ExchangeOp::kFileAck, id));
      // An accepted FileStart creates the temporary file at once, before any chunk.
      EXPECT_EQ(FolderNames(host_.folder).size(), 1u);  // The temporary.
    }
  }
  // Cancelling the accepted announcement removes that temporary file.
  host_.engine.CancelTransfer(false);
  EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
}

// The partner's replace flag alone never replaces a file: the receiving
// user is asked, and only a yes replaces (by one rename at the end).
TEST_F(ExchangePairTest, ReplacesOnlyWithTheReceivingUsersYes) {
  WriteFile(viewer_.folder / "r.txt", {'n', 'e', 'w'});
  struct Case {
    std::string name;
    bool replace;                // What the sender asks for.
    std::optional<bool> answer;  // The receiving user's answer.
    std::string sender_status;
    std::string content;  // The file afterwards.
  };
  for (const Case& c : {Case{"no replace asked", false, std::nullopt,
                             "Обмен: File exists; confirm replacement", "old"},
                        Case{"the user says no", true, false,
                             "Обмен: Replacement not confirmed", "old"},
                        Case{"the user says yes", true, true,
                             std::string(kDelivered), "new"}}) {
    SCOPED_TRACE(c.name);
    // The old content is rewritten each round, since the yes case overwrites it.
    WriteFile(host_.folder / "r.txt", {'o', 'l', 'd'});
    viewer_.engine.Upload((viewer_.folder / "r.txt").string(),
                          host_.folder.string(), c.replace);
    Pump();
    const ExchangeView asked = host_.engine.View();
    // The question exists only when the sender asked for replacement; without it the sender is
    // refused outright.
    EXPECT_EQ(asked.replace_question.id != 0, c.answer.has_value());
    if (c.answer) {
      EXPECT_EQ(asked.replace_question.name, "r.txt");
      // The folder in the question carries a trailing separator.
      EXPECT_EQ(asked.replace_question.folder, host_.folder.string() + "/");
      // Nothing is written before the answer.
      EXPECT_THAT(FolderNames(host_.folder), ElementsAre("r.txt"));
      host_.engine.AnswerReplace(asked.replace_question.id, *c.answer);
      // The answer is carried to the sender and, for yes, the transfer runs to the end.
      Pump();
    }
    EXPECT_EQ(viewer_.engine.View().status, c.sender_status);
    EXPECT_EQ(testing::ReadFileBytes(host_.folder / "r.txt"), c.content);
    EXPECT_THAT(FolderNames(host_.folder), ElementsAre("r.txt"));
    EXPECT_FALSE(host_.engine.View().busy());
    EXPECT_EQ(host_.engine.View().replace_question.id, 0u);
  }
}

// Without a window nobody can say yes: a replacement is refused at once.
TEST_F(ExchangePairTest, HeadlessReceiverRefusesReplacement) {
  // No hooks and so no window: nobody can answer a replace question.
  ExchangeEngine headless({}, {.chunk_spacing = 0ms});
  headless.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
  WriteFile(host_.folder / "h.txt", {'o'});
  headless.HandleExchange(
      WriteFileStart(12, host_.folder.string(), "h.txt", 3, true));
  // Refused right away with the id of the announcement; no FileAck is sent and no temporary file
  // is made.
  EXPECT_EQ(*headless.NextExchangeMessage(),
            WriteExchangeError(12, "Replacement not confirmed"));
  EXPECT_EQ(testing::ReadFileBytes(host_.folder / "h.txt"), "o");
  EXPECT_THAT(FolderNames(host_.folder), ElementsAre("h.txt"));
}

// A download the local user asked to replace with replaces without a
// second question; a partner that answers with another name or folder is
// treated as pushing a file of its own.
TEST_F(ExchangePairTest, OwnDownloadReplacesAsTheUserChose) {
  WriteFile(host_.folder / "d.txt", {'n', 'e', 'w'});
  WriteFile(viewer_.folder / "d.txt", {'o', 'l', 'd'});
  viewer_.engine.Download((host_.folder / "d.txt").string(),
                          viewer_.folder.string(), true);
  // The viewer's own download asked for replacement, so "old" is replaced by "new" with no
  // question.
  Pump();
  EXPECT_EQ(viewer_.engine.View().status, kReceived);
  EXPECT_EQ(testing::ReadFileBytes(viewer_.folder / "d.txt"), "new");

  WriteFile(viewer_.folder / "other.txt", {'o'});
  viewer_.engine.Download((host_.folder / "d.txt").string(),
                          viewer_.folder.string(), true);
  const uint64_t id = viewer_.engine.View().pending_request;
  // Takes the GetRequest off the viewer's queue so the host never sees it.
  Next(viewer_);  // The GetRequest, answered by hand.
  viewer_.engine.HandleExchange(
      WriteFileStart(id, viewer_.folder.string(), "other.txt", 3, true));
  EXPECT_EQ(viewer_.engine.View().replace_question.name, "other.txt");
  EXPECT_FALSE(Next(viewer_));  // No FileAck yet.
  // Cancelling the unanswered question leaves other.txt as it was.
  viewer_.engine.Cancel();
  EXPECT_EQ(testing::ReadFileBytes(viewer_.folder / "other.txt"), "o");
}

// --- What of its disk each side lets the partner reach ---

// The Viewer serves and accepts only its exchange folder: paths that leave
// it by "..", by a link inside it or directly are refused, nothing outside
// is read or written, and the exchange goes on.
TEST_F(ExchangePairTest, ViewerKeepsThePartnerInItsExchangeFolder) {
  const fs::path outside = testing::TestFolder() / "outside";
  fs::create_directories(outside);
  WriteFile(outside / "secret", {'s'});
  fs::create_directories(viewer_.folder / "sub");
  // The link inside the viewer's folder points to the outside folder, so paths through it leave
  // the exchange folder.
  fs::create_directory_symlink(outside, viewer_.folder / "escape");
  WriteFile(host_.folder / "up.bin", {'u'});
  const std::string v = viewer_.folder.string();
  const std::string up = (host_.folder / "up.bin").string();
  const std::string into = host_.folder.string();
  struct Case {
    std::string name;
    std::function<void()> ask;  // What the Host's user does.
  };
  // Every case targets the outside folder by absolute path, by "..", by the link, or the
  // filesystem root.
  for (const Case& c : std::vector<Case>{
           {"list outside",
            [&] { host_.engine.RequestRemoteListing(outside.string()); }},
           {"list the root", [&] { host_.engine.RequestRemoteListing("/"); }},
           {"list through ..",
            [&] {
              host_.engine.RequestRemoteListing(v + "/sub/../../outside");
            }},
           {"list through a link",
            [&] { host_.engine.RequestRemoteListing(v + "/escape"); }},
           {"download outside",
            [&] {
              host_.engine.Download((outside / "secret").string(), into, false);
            }},
           {"download through ..",
            [&] {
              host_.engine.Download(v + "/../outside/secret", into, false);
            }},
           {"download through a link",
            [&] { host_.engine.Download(v + "/escape/secret", into, false); }},
           {"upload outside",
            [&] { host_.engine.Upload(up, outside.string(), false); }},
           {"upload through ..",
            [&] { host_.engine.Upload(up, v + "/..", false); }},
           {"upload through a link",
            [&] { host_.engine.Upload(up, v + "/escape", false); }}}) {
    SCOPED_TRACE(c.name);
    c.ask();
    Pump();
    EXPECT_EQ(host_.engine.View().status,
              "Обмен: Path outside the exchange folder");
    // The outside folder keeps exactly its one file and nothing arrives on the host, so nothing
    // outside was read or written.
    EXPECT_THAT(FolderNames(outside), ElementsAre("secret"));
    EXPECT_THAT(FolderNames(host_.folder), ElementsAre("up.bin"));
    EXPECT_FALSE(host_.engine.View().busy());
    EXPECT_FALSE(viewer_.engine.View().busy());
  }
  // Inside the folder all works on.
  host_.engine.RequestRemoteListing("");
  Pump();
  EXPECT_EQ(host_.engine.View().remote_folder, v);
  EXPECT_THAT(host_.engine.View().remote_entries,
              ElementsAre(FolderEntry{"sub", true, 0}));
  // After the refusals the exchange still works: an upload into a subfolder is delivered.
  host_.engine.Upload(up, v + "/sub", false);
  Pump();
  EXPECT_EQ(host_.engine.View().status, kDelivered);
  EXPECT_EQ(testing::ReadFileBytes(viewer_.folder / "sub" / "up.bin"), "u");
}

// The Host's owner let the partner in, but not into the program's own
// configuration and data: they are left out of listings and refused.
TEST_F(ExchangePairTest, ProgramDataIsOutOfReachOnTheHost) {
  const fs::path config = testing::TestFolder() / "config";
  // The test expects this folder under config to be treated as the program's own data; a sibling
  // folder stays visible.
  fs::create_directories(config / "Solvanexus");
  WriteFile(config / "Solvanexus" / "user-key-v1.bin", {'k'});
  fs::create_directories(config / "other");
  // A link inside the host's shared folder leads into the protected folder, so the link case has a
  // route that is not under config.
  fs::create_directory_symlink(config / "Solvanexus", host_.folder / "keys");
  WriteFile(viewer_.folder / "evil", {'e'});
  const std::string key = (config / "Solvanexus" / "user-key-v1.bin").string();
  viewer_.engine.RequestRemoteListing(config.string());
  Pump();
  // The listing of config omits the protected folder and shows only "other".
  EXPECT_THAT(viewer_.engine.View().remote_entries,
              ElementsAre(FolderEntry{"other", true, 0}));
  struct Case {
    std::string name;
    std::function<void()> ask;  // What the Viewer's user does.
  };
  const std::string evil = (viewer_.folder / "evil").string();
  const std::string into = viewer_.folder.string();
  for (const Case& c : std::vector<Case>{
           {"list",
            [&] {
              viewer_.engine.RequestRemoteListing(
                  (config / "Solvanexus").string());
            }},
           {"list the data folder",
            [&] {
              viewer_.engine.RequestRemoteListing(
                  (testing::TestFolder() / "local" / "Solvanexus").string());
            }},
           {"download the key",
            [&] { viewer_.engine.Download(key, into, false); }},
           {"download through ..",
            [&] {
              viewer_.engine.Download(
                  (config / "other" / ".." / "Solvanexus" / "user-key-v1.bin")
                      .string(),
                  into, false);
            }},
           {"download through a link",
            [&] {
              viewer_.engine.Download(
                  (host_.folder / "keys" / "user-key-v1.bin").string(), into,
                  false);
            }},
           {"upload", [&] {
              // The upload asks for replacement, so the refusal cannot come from a replace
              // question.
              viewer_.engine.Upload(evil, (config / "Solvanexus").string(),
                                    true);
            }}}) {
    SCOPED_TRACE(c.name);
    c.ask();
    Pump();
    EXPECT_EQ(viewer_.engine.View().status,
              "Обмен: Program data is not shared");
    EXPECT_THAT(FolderNames(config / "Solvanexus"),
                ElementsAre("user-key-v1.bin"));
    // Nothing from the protected folder reached the viewer, which still holds only its own file.
    EXPECT_THAT(FolderNames(viewer_.folder), ElementsAre("evil"));
  }
}

TEST_F(ExchangePairTest, ReceivedNamesAreChecked) {
  // A name built like the engine's temporary files, refused so a partner cannot create or
  // overwrite one.
  const std::string temp(".solvanexus-" + std::string(64, 'a') + ".part");
  for (auto [name, error] :
       {std::pair{std::string("a\nb"), "Invalid file path"},
        std::pair{std::string("tab\t"), "Invalid file path"},
        std::pair{std::string("del\x7f"), "Invalid file path"},
        std::pair{temp, "Invalid file name"},
        std::pair{std::string(".."), "Invalid file name"}}) {
    SCOPED_TRACE(name);
    host_.engine.HandleExchange(
        WriteFileStart(21, host_.folder.string(), name, 1, false));
    // Each refusal carries the id of the announcement, and no file or temporary is created.
    EXPECT_EQ(*Next(host_), WriteExchangeError(21, error));
    EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
  }
  // Local names with control characters are not offered at all.
  WriteFile(host_.folder / "bad\x01name", {});
  WriteFile(host_.folder / "good", {});
  viewer_.engine.RequestRemoteListing(host_.folder.string());
  Pump();
  EXPECT_THAT(viewer_.engine.View().remote_entries,
              ElementsAre(FolderEntry{"good", false, 0}));
  viewer_.engine.HandleExchange(
      WriteListReply("/x", std::vector{FolderEntry{"a\x1b[2J", false, 1}}));
  // A reply with an escape-sequence name is refused with id 0, since a listing has no transfer id.
  EXPECT_EQ(*Next(viewer_), WriteExchangeError(0, "Invalid remote name"));
}

TEST_F(ExchangePairTest, StaleAcknowledgementDoesNotDriveTheTransfer) {
  WriteFile(viewer_.folder / "s.bin", testing::RandomBytes(10, 2));
  // Starts a send with the fixed id 77 so the test can write matching and non-matching
  // acknowledgements.
  viewer_.engine.StartSendFile((viewer_.folder / "s.bin").string(),
                               host_.folder.string(), false, 77);
  EXPECT_EQ((*Next(viewer_))[0], uint8_t(ExchangeOp::kFileStart));
  // An acknowledgement of an earlier transfer, hand-written.
  viewer_.engine.HandleExchange(testing::FromHex("05000000000000004c"));
  // The hand-written acknowledgement is ignored: no chunk follows.
  EXPECT_FALSE(Next(viewer_));
  viewer_.engine.HandleExchange(WriteIdMessage(ExchangeOp::kFileAck, 77));
  const Bytes chunk = *Next(viewer_);
  EXPECT_EQ(chunk[0], uint8_t(ExchangeOp::kFileChunk));
  // The 10-byte file fits in one chunk; the other 17 bytes are the chunk's header fields.
  EXPECT_EQ(chunk.size(), 17u + 10u);
}

TEST_F(ExchangePairTest, BothCancelPathsDeleteTheTemporaryFile) {
  for (bool receiver_cancels : {true, false}) {
    SCOPED_TRACE(receiver_cancels);
    WriteFile(viewer_.folder / "c.bin", testing::RandomBytes(200'000, 3));
    viewer_.engine.Upload((viewer_.folder / "c.bin").string(),
                          host_.folder.string(), false);
    // FileStart, its acknowledgement and two chunks.
    for (int i = 0; i < 2; ++i) {
      host_.engine.HandleExchange(*Next(viewer_));
      viewer_.engine.HandleExchange(*Next(host_));
    }
    ASSERT_EQ(FolderNames(host_.folder).size(), 1u);
    EXPECT_TRUE(FolderNames(host_.folder)[0].ends_with(".part"));
    (receiver_cancels ? host_ : viewer_).engine.Cancel();
    Pump();
    EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
    EXPECT_FALSE(host_.engine.View().busy());
    EXPECT_FALSE(viewer_.engine.View().busy());
    // The side that did not cancel reports that its partner cancelled.
    EXPECT_EQ((receiver_cancels ? viewer_ : host_).engine.View().status,
              "Передача отменена партнёром.");
    EXPECT_EQ((receiver_cancels ? host_ : viewer_).engine.View().status,
              "Передача отменена.");
  }
}

TEST_F(ExchangePairTest, FileStartAfterItsDownloadWasCancelled) {
  WriteFile(host_.folder / "d.bin", testing::RandomBytes(10, 4));
  viewer_.engine.Download((host_.folder / "d.bin").string(),
                          viewer_.folder.string(), false);
  const uint64_t id = viewer_.engine.View().pending_request;
  host_.engine.HandleExchange(*Next(viewer_));
  // Cancels while the host's FileStart is still queued, so the cancel crosses it.
  viewer_.engine.Cancel();  // Before the FileStart arrives.
  EXPECT_EQ(*Next(viewer_), WriteIdMessage(ExchangeOp::kTransferCancel, id));
  viewer_.engine.HandleExchange(*Next(host_));
  // The FileStart for the cancelled request is answered with another cancel for the same id and
  // creates no file.
  EXPECT_EQ(*Next(viewer_), WriteIdMessage(ExchangeOp::kTransferCancel, id));
  EXPECT_THAT(FolderNames(viewer_.folder), IsEmpty());
  EXPECT_FALSE(viewer_.engine.View().busy());
}

TEST_F(ExchangePairTest, ChunkOutOfOrderIsAnswered) {
  host_.engine.HandleExchange(
      WriteFileStart(9, host_.folder.string(), "o.bin", 100, false));
  // Discards the FileAck; the host now expects the chunk at offset 0.
  Next(host_);
  const Bytes data(10, 1);
  // A chunk at offset 10 instead of 0 is refused, and the temporary file made by the FileStart is
  // removed.
  host_.engine.HandleExchange(WriteFileChunk(9, 10, data));
  EXPECT_EQ(*Next(host_), WriteExchangeError(9, "Invalid file chunk"));
  EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
}

TEST_F(ExchangePairTest, LinksSwappedInDuringTransferAreNotFollowed) {
  const fs::path outside = testing::TestFolder() / "outside";
  fs::create_directories(outside);
  WriteFile(outside / "victim", {'v'});
  WriteFile(viewer_.folder / "l.bin", testing::RandomBytes(70'000, 5));
  struct Swap {
    std::string name;
    std::function<void(const fs::path&)> swap;
    std::string error;
  };
  const fs::path target = host_.folder / "in";
  // Both swaps happen after the transfer has started, when the target folder has already been
  // checked.
  for (const Swap& s : {Swap{"link under the target name",
                             [&](const fs::path& dir) {
                               fs::create_symlink(outside / "victim",
                                                  dir / "l.bin");
                             },
                             "Links are not allowed for file transfer"},
                        Swap{"folder replaced by a link",
                             [&](const fs::path& dir) {
                               fs::rename(dir, host_.folder / "moved");
                               fs::create_directory_symlink(outside, dir);
                             },
                             "Links are not allowed for file transfer"}}) {
    SCOPED_TRACE(s.name);
    // Each case starts from a fresh target folder, since the second case renames it away.
    fs::remove_all(host_.folder);
    fs::create_directories(target);
    viewer_.engine.Upload((viewer_.folder / "l.bin").string(), target.string(),
                          true);
    bool swapped = false;
    Pump([&](Bytes& message) {
      // The swap happens once, when the first chunk is on its way, while the receiver has an open
      // temporary file.
      if (message[0] == uint8_t(ExchangeOp::kFileChunk) && !swapped) {
        s.swap(target);
        swapped = true;
      }
    });
    EXPECT_EQ(viewer_.engine.View().status, "Обмен: " + s.error);
    EXPECT_THAT(FolderNames(outside), ElementsAre("victim"));
    // The link target keeps its content and no new file appears beside it.
    EXPECT_EQ(testing::ReadFileBytes(outside / "victim"), "v");
    for (const auto& entry : fs::recursive_directory_iterator(host_.folder)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".part"));
    }
  }
}

TEST_F(ExchangePairTest, SourceSwappedDuringTransferIsNotSent) {
  const Bytes original = testing::RandomBytes(100'000, 6);
  WriteFile(viewer_.folder / "w.bin", original);
  viewer_.engine.Upload((viewer_.folder / "w.bin").string(),
                        host_.folder.string(), false);
  bool swapped = false;
  Pump([&](Bytes& message) {
    if (message[0] == uint8_t(ExchangeOp::kFileChunk) && !swapped) {
      WriteFile(viewer_.folder / "other", testing::RandomBytes(100'000, 9));
      // The rename replaces the source path with other content while the upload is in progress.
      fs::rename(viewer_.folder / "other", viewer_.folder / "w.bin");
      swapped = true;
    }
  });
  // What arrives must equal the content at the time of Upload, not the content swapped in.
  EXPECT_EQ(testing::ReadFileBytes(host_.folder / "w.bin"), Text(original));
}

TEST_F(ExchangePairTest, SourceReadFailureStopsTheTransfer) {
  // Larger than what is read ahead at the start.
  WriteFile(viewer_.folder / "t.bin", testing::RandomBytes(1'000'000, 8));
  viewer_.engine.Upload((viewer_.folder / "t.bin").string(),
                        host_.folder.string(), false);
  // Truncated after Upload but before any message moves, so a later read of the larger file comes
  // up short.
  fs::resize_file(viewer_.folder / "t.bin", 10);
  Pump();
  EXPECT_EQ(viewer_.engine.View().status,
            "Передача остановлена: ошибка чтения файла.");
  EXPECT_EQ(host_.engine.View().status, "Обмен: Source file read failed");
  // The receiver removes its temporary file when told of the read failure.
  EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
}

TEST_F(ExchangePairTest, ListingsTravelAndAreChecked) {
  fs::create_directories(host_.folder / "sub");
  WriteFile(host_.folder / "b", {1, 2});
  viewer_.engine.RequestRemoteListing(host_.folder.string());
  Pump();
  ExchangeView view = viewer_.engine.View();
  EXPECT_EQ(view.remote_folder, host_.folder.string());
  // Entries carry name, whether it is a folder, and size; the file "b" has 2 bytes and the folder
  // reports 0.
  EXPECT_THAT(view.remote_entries, ElementsAre(FolderEntry{"sub", true, 0},
                                               FolderEntry{"b", false, 2}));
  // Hand-made replies the Viewer must refuse.
  std::vector<FolderEntry> many(501, FolderEntry{"x", false, 1});
  // Each hand-made reply is answered with an error for id 0: 501 entries are too many, and ".."
  // and "a/b" are names that could leave the listed folder.
  for (auto [entries, error] :
       {std::pair{std::vector<FolderEntry>(many), "Too many files"},
        std::pair{std::vector<FolderEntry>{{"..", true, 0}},
                  "Invalid remote name"},
        std::pair{std::vector<FolderEntry>{{"a/b", false, 0}},
                  "Invalid remote name"}}) {
    viewer_.engine.HandleExchange(WriteListReply("/x", entries));
    EXPECT_EQ(*Next(viewer_), WriteExchangeError(0, error));
  }
  // The refused replies leave the earlier listing of two entries in place.
  EXPECT_EQ(viewer_.engine.View().remote_entries.size(), 2u);
}

TEST_F(ExchangePairTest, DefaultFolderIsListedForAnEmptyRequest) {
  const fs::path downloads = testing::TestFolder() / "home" / "Downloads";
  fs::create_directories(downloads);
  WriteFile(downloads / "f", {});
  viewer_.engine.RequestRemoteListing("");
  Pump();
  // The test expects an empty request on the host to list home/Downloads under the test folder.
  EXPECT_EQ(viewer_.engine.View().remote_folder, downloads.string());
  EXPECT_THAT(viewer_.engine.View().remote_entries,
              ElementsAre(FolderEntry{"f", false, 0}));
}

TEST(ExchangeEngineTest, MissingPermissionEndsTheSession) {
  const Bytes list = WriteListRequest("");
  const Bytes clip = WriteClipboardChunk(1, 0, Bytes{'a'});
  struct Case {
    int permissions;  // -1: never enabled.
    Bytes payload;
    const char* error;
  };
  // Each case throws, which ends the session: never enabled, an empty payload, a message the
  // granted permissions do not cover, or a message too short for an exchange number.
  for (const Case& c :
       {Case{-1, list, "Exchange outside approved session"},
        Case{3, {}, "Exchange outside approved session"},
        Case{kExchangeClipboard, list, "File permission denied"},
        Case{kExchangeFiles, clip, "Clipboard permission denied"},
        Case{kExchangeFiles, Bytes{5, 0, 0}, "Missing exchange number"}}) {
    ExchangeEngine engine({});
    if (c.permissions >= 0)
      engine.EnableExchange(c.permissions, ExchangeSide::kHost);
    EXPECT_EQ(ErrorOf([&] { engine.HandleExchange(c.payload); }), c.error);
  }
}

TEST(ExchangeEngineTest, QueueHoldsSixtyFourMessages) {
  ExchangeEngine engine({});
  engine.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
  // Fills the queue to 64 so the next message overflows it.
  for (int i = 0; i < 64; ++i)
    engine.QueueExchangeMessage(WriteListRequest(""));
  EXPECT_EQ(ErrorOf([&] { engine.QueueExchangeMessage(WriteListRequest("")); }),
            "Exchange queue full");
  // An answer that cannot be queued ends the session.
  EXPECT_EQ(ErrorOf([&] { engine.HandleExchange(Bytes{0}); }),
            "Exchange queue full");
}

TEST(ExchangeEngineTest, WindowCommandsCheckTheSession) {
  std::atomic<bool> stopping = false;
  ExchangeHooks hooks;
  hooks.stopping = [&] { return stopping.load(); };
  ExchangeEngine engine(hooks);
  // Before EnableExchange the engine acts as if the session had ended.
  EXPECT_EQ(ErrorOf([&] { engine.RequestRemoteListing(""); }), "Session ended");
  engine.EnableExchange(kExchangeClipboard, ExchangeSide::kHost);
  EXPECT_EQ(ErrorOf([&] { engine.Download("/a", "/", false); }),
            "File transfer not permitted");
  // Allowed with only the clipboard permission.
  engine.SetClipboardSync(false);  // Needs no files permission.
  engine.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
  engine.Download("/a", "/", false);
  // The Download just before is still active, so a second transfer is refused.
  EXPECT_EQ(ErrorOf([&] { engine.Upload("/a", "/", false); }),
            "Another transfer is active");
  stopping = true;
  EXPECT_EQ(ErrorOf([&] { engine.Cancel(); }), "Session ended");
  // Once stopping, nothing more is handed out to send.
  EXPECT_FALSE(engine.NextExchangeMessage());
  engine.DisableExchange();
  // DisableExchange sets a final status and clears any transfer, so busy() is false.
  EXPECT_EQ(engine.View().status, "Обмен недоступен: сеанс завершён.");
  EXPECT_FALSE(engine.View().busy());
}

TEST_F(ExchangePairTest, DisableDeletesTheTemporaryFile) {
  host_.engine.HandleExchange(
      WriteFileStart(5, host_.folder.string(), "x", 10, false));
  // The FileStart alone created the temporary file.
  EXPECT_EQ(FolderNames(host_.folder).size(), 1u);
  host_.engine.DisableExchange();
  EXPECT_THAT(FolderNames(host_.folder), IsEmpty());
  EXPECT_FALSE(host_.engine.enabled());
}

// The receiving process dies half-way: its temporary file stays, nothing
// appears under the final name, and the next transfer into that folder
// removes the leftover.
TEST_F(ExchangePairTest, KilledReceiverLeavesNoFinalFile) {
  int ready[2];
  // The child writes one byte to the pipe once half the file is written, so the parent kills it
  // only at that point.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The forked child has its own copy of the fixture and writes into the same host folder on
    // disk.
    ExchangeEngine engine({});
    engine.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
    engine.HandleExchange(
        WriteFileStart(5, host_.folder.string(), "k.bin", 100, false));
    // 50 of the announced 100 bytes, so the transfer is unfinished when the child dies.
    engine.HandleExchange(WriteFileChunk(5, 0, Bytes(50, 1)));
    (void)!write(ready[1], "x", 1);
    pause();
    // _exit skips the test framework's exit handling in the child; in practice it is not reached,
    // since the parent kills the child while it pauses.
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // SIGKILL stops the child without any cleanup, so its temporary file stays behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  const std::vector<std::string> left = FolderNames(host_.folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".solvanexus-") &&
              left[0].ends_with(".part"));
  WriteFile(viewer_.folder / "next", {1});
  // A new transfer into the same folder must clear the leftover, leaving only the delivered file.
  viewer_.engine.Upload((viewer_.folder / "next").string(),
                        host_.folder.string(), false);
  Pump();
  EXPECT_THAT(FolderNames(host_.folder), ElementsAre("next"));
}

// --- The protocol over files in memory (no disk) ---

// A gate the worker's writes wait at while it is closed.
class WriteGate {
 public:
  // Closing takes effect for the next Pass; a caller already past the wait is not stopped.
  void Close() {
    std::lock_guard lock(lock_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(lock_);
      open_ = true;
    }
    // Notifies after releasing the lock so woken waiters need not block on it again.
    wake_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(lock_);
    // The waiting_ count lets a test see that a write is blocked at the gate.
    ++waiting_;
    wake_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  bool someone_waiting() {
    std::lock_guard lock(lock_);
    return waiting_ > 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool open_ = true;
  int waiting_ = 0;
};

// Hooks whose file operations go to the given object, here an in-memory file system.
ExchangeHooks WithFiles(FileOperations* files) {
  ExchangeHooks hooks;
  hooks.files = files;
  return hooks;
}

class MemoryPairTest : public ::testing::Test {
 protected:
  MemoryPairTest() {
    host_files_.AddFolder("/m");
    // Every host write passes the gate first, so closing the gate stalls the host's disk.
    host_files_.before_write = [this] { gate_.Pass(); };
    viewer_files_.AddFolder("/v");
    host_.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
    viewer_.EnableExchange(kExchangeFiles, ExchangeSide::kViewer);
  }

  // Moves messages both ways until neither side has one, after the file
  // work of the sides in `waited`.
  void Pump(std::vector<ExchangeEngine*> waited) {
    for (bool any = true; any;) {
      any = false;
      for (auto [from, to] :
           {std::pair{&viewer_, &host_}, std::pair{&host_, &viewer_}}) {
        // Only the listed sides are waited for, so a side whose worker is stuck at the closed gate
        // does not hang the pump.
        if (std::ranges::count(waited, from)) from->WaitForFileWork();
        if (std::optional<Bytes> message = from->NextExchangeMessage()) {
          to->HandleExchange(*message);
          any = true;
        }
      }
    }
  }

  WriteGate gate_;
  MemoryFiles host_files_;
  MemoryFiles viewer_files_;
  // Declared after the gate and the file systems so the engines, which use them, are built after
  // them and destroyed before them.
  ExchangeEngine host_{WithFiles(&host_files_),
                       {.chunk_spacing = 0ms, .exchange_folder = "/m"}};
  ExchangeEngine viewer_{WithFiles(&viewer_files_),
                         {.chunk_spacing = 0ms, .exchange_folder = "/v"}};
};

// A stuck disk on the receiving side: the sender goes on for as long as at
// most four chunks wait to be written, then waits; once the disk moves the
// file arrives whole.
TEST_F(MemoryPairTest, ReceiverWritesBehindByAtMostFourChunks) {
  // 10 × 32768 + 5 = 327685 bytes, eleven chunks of at most 32768 bytes, the last one 5 bytes
  // long.
  const Bytes content = testing::RandomBytes(10 * 32768 + 5, 21);
  viewer_files_.AddFile("/v/big", content);
  gate_.Close();
  viewer_.Upload("/v/big", "/m", false);
  Pump({&viewer_});
  EXPECT_TRUE(testing::WaitFor([&] { return gate_.someone_waiting(); }));
  // Both sides count 5 × 32768 = 163840 bytes: four chunks waiting besides the one held at the
  // gate.
  EXPECT_EQ(viewer_.View().outgoing.done, 5u * 32768);
  EXPECT_EQ(host_.View().incoming.done, 5u * 32768);
  EXPECT_EQ(host_files_.temporaries(), 1);
  gate_.Open();
  // With the gate open, both sides' file work is waited for, so the remaining six chunks are
  // written.
  Pump({&viewer_, &host_});
  EXPECT_EQ(host_files_.File("/m/big"), content);
  EXPECT_EQ(viewer_.View().status, "Файл доставлен и проверен.");
  EXPECT_EQ(host_files_.temporaries(), 0);
}

TEST_F(MemoryPairTest, FailedWriteIsAnswered) {
  viewer_files_.AddFile("/v/f", testing::RandomBytes(100'000, 22));
  // Every write on the host fails, starting with the first chunk.
  host_files_.fail_writes = true;
  viewer_.Upload("/v/f", "/m", false);
  Pump({&viewer_, &host_});
  EXPECT_EQ(host_.View().status, "Ошибка обмена: Destination write failed");
  EXPECT_EQ(viewer_.View().status, "Обмен: Destination write failed");
  EXPECT_FALSE(host_files_.File("/m/f"));
  // After the failed write neither the final file nor a temporary remains.
  EXPECT_EQ(host_files_.temporaries(), 0);
  EXPECT_FALSE(host_.View().busy());
  EXPECT_FALSE(viewer_.View().busy());
}

// A download whose answer is still on the disk when the session ends:
// nothing is saved, nothing is left.
TEST_F(MemoryPairTest, SessionEndWhileTheDiskIsStuck) {
  host_files_.AddFolder("/m/in");
  viewer_files_.AddFile("/v/f", testing::RandomBytes(100'000, 23));
  gate_.Close();
  viewer_.Upload("/v/f", "/m/in", false);
  Pump({&viewer_});
  ASSERT_TRUE(testing::WaitFor([&] { return gate_.someone_waiting(); }));
  // Opens the gate after 20 ms from another thread so the blocked write can finish and
  // DisableExchange can return.
  std::thread opener([this] {
    std::this_thread::sleep_for(20ms);
    gate_.Open();
  });
  host_.DisableExchange();  // Waits for the worker, which waits at the gate.
  opener.join();
  EXPECT_EQ(host_files_.temporaries(), 0);
  EXPECT_FALSE(host_files_.File("/m/in/f"));
}

TEST_F(ExchangePairTest, SixtyFourMebibytesArriveByteIdentical) {
  // 64 << 20 = 67,108,864 bytes.
  const Bytes content = testing::RandomBytes(64 << 20, 24);
  WriteFile(viewer_.folder / "64.bin", content);
  viewer_.engine.Upload((viewer_.folder / "64.bin").string(),
                        host_.folder.string(), false);
  Pump();
  EXPECT_EQ(host_.engine.View().status, kReceived);
  // Compared with == inside EXPECT_TRUE so a failure does not print both 64 MiB strings.
  EXPECT_TRUE(testing::ReadFileBytes(host_.folder / "64.bin") == Text(content));
}

// --- Clipboard text ---

TEST_F(ExchangePairTest, ClipboardTextTravelsWithoutEcho) {
  // Text on the clipboard when the exchange starts is not sent.
  viewer_.clipboard.Copy(u"before");
  // Enabling again with text already on the clipboard records it, so the next push finds nothing
  // new to send.
  viewer_.engine.EnableExchange(kExchangeFiles | kExchangeClipboard,
                                ExchangeSide::kViewer);
  viewer_.engine.PushClipboardText();
  EXPECT_EQ(Pump(), 0);
  viewer_.clipboard.Copy(u"Привет, 世界 😀");
  viewer_.engine.PushClipboardText();
  // True while a clipboard text is queued or being sent; Pump finishes it.
  EXPECT_TRUE(viewer_.engine.SendingClipboard());
  Pump();
  EXPECT_FALSE(viewer_.engine.SendingClipboard());
  // Received text is applied on the next push from the window thread.
  host_.engine.PushClipboardText();  // Applies it on the window thread.
  EXPECT_EQ(host_.clipboard.text(), u"Привет, 世界 😀");
  // The host's clipboard now holds the text it received, and it is not treated as a new copy.
  host_.engine.PushClipboardText();
  EXPECT_EQ(Pump(), 0);  // Not sent back.
  // A picture (no text) sends nothing.
  viewer_.clipboard.Copy(std::nullopt);
  viewer_.engine.PushClipboardText();
  EXPECT_EQ(Pump(), 0);
}

TEST_F(ExchangePairTest, ClipboardSizeLimit) {
  for (size_t size : {kMaxClipboardBytes, kMaxClipboardBytes + 1}) {
    // Each 'a' is one byte in UTF-8, so the sizes are exactly at and one over the limit.
    viewer_.clipboard.Copy(std::u16string(size, u'a'));
    viewer_.engine.PushClipboardText();
    const int chunks = Pump();
    host_.engine.PushClipboardText();
    // The text at the limit goes as 32 chunks of at most 32768 bytes; the oversized one sends
    // nothing.
    EXPECT_EQ(chunks, size == kMaxClipboardBytes ? 32 : 0);
  }
  EXPECT_EQ(host_.clipboard.text()->size(), kMaxClipboardBytes);
  // Only the text within the limit was applied.
  EXPECT_EQ(host_.clipboard.set_calls(), 1);
  // Hand-made chunks the receiver refuses, ending the session.
  const Bytes a{'a'};
  // Each refused chunk throws: a total over the limit or of zero, an offset outside a 1-byte
  // total, a first chunk not at offset 0, and text bytes that are not valid UTF-8 or contain NUL.
  for (auto [payload, error] :
       {std::pair{WriteClipboardChunk(kMaxClipboardBytes + 1, 0, a),
                  "Invalid clipboard chunk"},
        std::pair{WriteClipboardChunk(0, 0, a), "Invalid clipboard chunk"},
        std::pair{WriteClipboardChunk(1, 1, a), "Invalid clipboard chunk"},
        std::pair{WriteClipboardChunk(3, 1, a), "Clipboard chunk out of order"},
        std::pair{WriteClipboardChunk(1, 0, Bytes{0}),
                  "Invalid clipboard text"},
        std::pair{WriteClipboardChunk(1, 0, Bytes{0xff}),
                  "Invalid clipboard text"}}) {
    EXPECT_EQ(ErrorOf([&] { host_.engine.HandleExchange(payload); }), error);
  }
  // A chunk that skips ahead within an assembly.
  host_.engine.HandleExchange(WriteClipboardChunk(3, 0, a));
  EXPECT_EQ(ErrorOf([&] {
              host_.engine.HandleExchange(WriteClipboardChunk(3, 2, a));
            }),
            "Clipboard chunk out of order");
}

TEST_F(ExchangePairTest, NewerClipboardTextReplacesTheWaitingOne) {
  viewer_.clipboard.Copy(std::u16string(100'000, u'1'));
  viewer_.engine.PushClipboardText();
  // The first chunk of the 100,000-byte text goes by hand, so the rest of it is still to be sent.
  host_.engine.HandleExchange(*Next(viewer_));
  for (const char16_t* text : {u"second", u"third"}) {
    viewer_.clipboard.Copy(text);
    viewer_.engine.PushClipboardText();
  }
  std::vector<std::string> texts_sent;  // Offset and total of each chunk.
  // Reads each chunk's total and offset without changing the message.
  Pump([&](Bytes& message) {
    ExchangeReader reader(message);
    const uint64_t total = reader.U64();
    texts_sent.push_back(std::to_string(reader.U64()) + "/" +
                         std::to_string(total));
  });
  // The started text is finished (its last chunk at 98304 is 1696 bytes), then only the newest
  // text "third" (5 units) is sent; "second" was replaced before it went out.
  EXPECT_THAT(texts_sent, ElementsAre("32768/100000", "65536/100000",
                                      "98304/100000", "0/5"));
  host_.engine.PushClipboardText();
  EXPECT_EQ(host_.clipboard.text(), u"third");
}

TEST_F(ExchangePairTest, ClipboardSyncSwitchedOff) {
  host_.engine.SetClipboardSync(false);
  viewer_.clipboard.Copy(u"x");
  viewer_.engine.PushClipboardText();
  Pump();
  // With sync off the received text is not applied, so the clipboard is never set.
  host_.engine.PushClipboardText();
  EXPECT_EQ(host_.clipboard.set_calls(), 0);
  // Copied while sync is off, so it must not be sent when sync is switched back on.
  host_.clipboard.Copy(u"meanwhile");
  host_.engine.PushClipboardText();
  host_.engine.SetClipboardSync(true);  // Does not send what was copied.
  host_.engine.PushClipboardText();
  EXPECT_EQ(Pump(), 0);
}

}  // namespace
}  // namespace solvanexus
