/*
 * Tests the local user store, which keeps records of name, rights, salt and key as text under a
 * header line and saves them through a DataProtector. The fixture points LOCALAPPDATA and a key
 * file at a temporary folder. The tests cover the text format both ways, the rejection of a whole
 * text or list for any one bad part, and files that stay untouched when loading or saving fails.
 * They also cover the name, password and rights rules in MakeLocalUser, fixed known answers for
 * the key derivation, and that VerifyLocalUser derives exactly once per call.
 */
#include "localusers/local_users.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/environment.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using testing::ErrorOf;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// 32 hex digits, one 16-byte salt as a serialised record writes it.
const std::string kSalt = "00112233445566778899aabbccddeeff";
// 64 hex digits for a 32-byte key.
const std::string kKey(64, 'c');

// One record line: name, rights, salt and key, separated by single spaces.
std::string Line(const std::string& name, const std::string& rights,
                 const std::string& salt = kSalt,
                 const std::string& key = kKey) {
  return name + " " + rights + " " + salt + " " + key + "\n";
}

std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// A record with fixed bytes, so its serialised salt is "ab" 16 times and its key "cd" 32 times,
// with no derivation.
LocalUser User(const std::string& name, int rights = 3) {
  LocalUser user{name, rights, {}, {}};
  user.salt.fill(0xAB);
  user.key.fill(0xCD);
  return user;
}

std::vector<LocalUser> ManyUsers(int count) {
  std::vector<LocalUser> users;
  for (int i = 0; i < count; ++i)
    users.push_back(User("u" + std::to_string(i)));
  return users;
}

// Each case runs with LOCALAPPDATA in a fresh folder and a key file of its
// own, so nothing touches the user's real files or keyring.
class LocalUserStoreTest : public ::testing::Test {
 protected:
  // The protector keeps its key in a file under the same temporary folder.
  LocalUserStoreTest() {
    testing::SetEnvironment("LOCALAPPDATA", temp_.path().string());
    std::vector<std::unique_ptr<UserKeyStore>> stores;
    stores.push_back(MakeKeyFileStore(temp_.path() / "keys"));
    protector_ = std::make_unique<DataProtector>(std::move(stores));
  }

  TempDir temp_;
  // Where LocalUsersPath should resolve under this LOCALAPPDATA.
  std::filesystem::path path_ =
      temp_.path() / "Solvanexus" / "local-users-v1.bin";
  std::unique_ptr<DataProtector> protector_;
};

TEST_F(LocalUserStoreTest, RoundTripsThroughTheProtectedFile) {
  EXPECT_EQ(LocalUsersPath(), path_);
  // A missing file means no users, not an error.
  EXPECT_TRUE(LoadLocalUsers(*protector_).empty());  // No file yet.

  const std::vector<LocalUser> users = {
      MakeLocalUser("alice.b-1_", "correct horse", 5), User("bob", 7)};
  SaveLocalUsers(users, *protector_);
  // The saved bytes do not show the name, so the text went through the protector, and no .tmp file
  // is left once saving ends.
  EXPECT_EQ(ReadFileBytes(path_).find("alice"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));

  const std::vector<LocalUser> loaded = LoadLocalUsers(*protector_);
  EXPECT_EQ(loaded, users);
  // VerifyLocalUser returns the user's rights on a match. It returns 0 for a wrong password, even
  // one that differs only in case, and for an unknown name.
  EXPECT_EQ(VerifyLocalUser(loaded, "alice.b-1_", "correct horse"), 5);
  EXPECT_EQ(VerifyLocalUser(loaded, "alice.b-1_", "correct horsE"), 0);
  EXPECT_EQ(VerifyLocalUser(loaded, "carol", "correct horse"), 0);
}

// Each damaged file makes loading throw kLocalUsersError and leaves the bytes on disk as they
// were. The cases are garbage, one flipped bit in the middle, an empty file and 65,537 bytes. They
// also include protected text that does not parse and a valid header protected under another
// description, so data protected for another purpose is refused.
TEST_F(LocalUserStoreTest, DamagedFileIsReportedAndLeftAsItIs) {
  SaveLocalUsers({User("alice")}, *protector_);
  const std::string good = ReadFileBytes(path_);
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x40;
  const std::string damaged[] = {
      "bad",
      flipped,
      "",
      std::string(65'537, 'x'),
      protector_->Protect("bad", kLocalUsersDescription),
      protector_->Protect("SVXLOCAL1\n", "another purpose"),
  };
  for (const std::string& bytes : damaged) {
    WriteFileBytes(path_, bytes);
    EXPECT_EQ(ErrorOf([&] { LoadLocalUsers(*protector_); }), kLocalUsersError);
    EXPECT_EQ(ReadFileBytes(path_), bytes);
    EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
  }
}

// Each invalid list throws before anything is written, so the file keeps its 32 users. The lists
// are 33 users, a duplicate, an upper-case, empty or 33-character name, and rights 6 or 0.
TEST_F(LocalUserStoreTest, InvalidListIsNotSavedAndOldFileStays) {
  SaveLocalUsers(ManyUsers(32), *protector_);
  const std::string before = ReadFileBytes(path_);
  const std::vector<LocalUser> invalid[] = {
      ManyUsers(33),       {User("same"), User("same")}, {User("Upper")},
      {User("")},          {User(std::string(33, 'a'))}, {User("rights", 6)},
      {User("rights", 0)},
  };
  for (const auto& users : invalid) {
    EXPECT_EQ(ErrorOf([&] { SaveLocalUsers(users, *protector_); }),
              kLocalUsersError);
    EXPECT_EQ(ReadFileBytes(path_), before);
  }
  EXPECT_EQ(LoadLocalUsers(*protector_).size(), 32u);
}

#ifndef _WIN32
// The XDG folders are where Linux keeps the data.
TEST_F(LocalUserStoreTest, PathNeedsADataFolder) {
  // An empty LOCALAPPDATA counts as unset, so XDG_DATA_HOME is used. With neither XDG_DATA_HOME
  // nor HOME set, no path can be built.
  testing::SetEnvironment("LOCALAPPDATA", "");
  testing::SetEnvironment("XDG_DATA_HOME", "/x");
  EXPECT_EQ(LocalUsersPath(), "/x/Solvanexus/local-users-v1.bin");
  testing::UnsetEnvironment("XDG_DATA_HOME");
  testing::UnsetEnvironment("HOME");
  EXPECT_EQ(ErrorOf([] { LocalUsersPath(); }), kLocalUsersError);
}
#endif

// An empty list gives the header alone. Hex is lower-case, and a salt set from four bytes has the
// rest of the array zeroed, giving "00010aff" and then 24 zeros. Parsing gives back the same
// records in the same order.
TEST(LocalUsersTextTest, SerializesOneLinePerUser) {
  LocalUser user = User("a", 7);
  user.salt = {0x00, 0x01, 0x0a, 0xff};
  EXPECT_EQ(SerializeLocalUsers({}), "SVXLOCAL1\n");
  const std::string text = SerializeLocalUsers({user, User("b", 1)});
  EXPECT_EQ(text, "SVXLOCAL1\n" +
                      Line("a", "7", "00010aff" + std::string(24, '0'),
                           Repeat("cd", 32)) +
                      Line("b", "1", Repeat("ab", 16), Repeat("cd", 32)));
  EXPECT_EQ(ParseLocalUsers(text),
            (std::vector<LocalUser>{user, User("b", 1)}));
}

// A header alone, even without a newline, gives no users. Fields may be separated by runs of
// spaces or tabs, and a trailing space and a CR before the newline are accepted.
TEST(LocalUsersTextTest, AcceptsWhitespaceAndAMissingFinalNewline) {
  const std::string line = Line("x", "4");
  EXPECT_EQ(ParseLocalUsers("SVXLOCAL1").size(), 0u);
  EXPECT_EQ(
      ParseLocalUsers("SVXLOCAL1\n" + line.substr(0, line.size() - 1)).size(),
      1u);
  EXPECT_EQ(
      ParseLocalUsers("SVXLOCAL1\n  x\t4  " + kSalt + " " + kKey + " \r\n")
          .size(),
      1u);
}

// One bad line rejects the whole text. The header must match exactly, and names must be
// lower-case, unique, at most 32 characters and free of spaces. Rights 0, 2, 6, 8, "+3" and "3x"
// are refused. The salt must be exactly 32 and the key exactly 64 lower-case hex digits, with
// exactly four fields per line. A blank line, more than 32 users, or 32,768 trailing spaces are
// refused as well.
TEST(LocalUsersTextTest, RejectsTheWholeStoreForAnyBadLine) {
  std::string thirty_three = "SVXLOCAL1\n";
  for (int i = 0; i < 33; ++i) {
    thirty_three += Line(std::to_string(i), "1");
  }
  std::string upper_hex = kSalt;
  upper_hex[0] = 'A';
  const std::string texts[] = {
      "bad",
      "",
      "SVXLOCAL1 \n",
      "svxlocal1\n",
      "SVXLOCAL1\n" + Line("Alice", "3"),
      "SVXLOCAL1\n" + Line("alice", "2"),
      "SVXLOCAL1\n" + Line("alice", "6"),
      "SVXLOCAL1\n" + Line("alice", "0"),
      "SVXLOCAL1\n" + Line("alice", "8"),
      "SVXLOCAL1\n" + Line("alice", "+3"),
      "SVXLOCAL1\n" + Line("alice", "3x"),
      "SVXLOCAL1\n" + Line("alice", "3", kSalt.substr(1)),
      "SVXLOCAL1\n" + Line("alice", "3", upper_hex),
      "SVXLOCAL1\n" + Line("alice", "3", kSalt, kKey + "c"),
      "SVXLOCAL1\n" + Line("alice", "3", kSalt, kKey.substr(1) + "g"),
      "SVXLOCAL1\nalice 3 " + kSalt + " " + kKey + " extra\n",
      "SVXLOCAL1\nalice 3 " + kSalt + "\n",
      "SVXLOCAL1\n" + Line("alice", "3") + Line("alice", "5"),
      "SVXLOCAL1\n" + Line(std::string(33, 'a'), "3"),
      "SVXLOCAL1\n" + Line("al ice", "3"),
      "SVXLOCAL1\n\n" + Line("alice", "3"),
      thirty_three,
      "SVXLOCAL1\n" + Line("alice", "3") + std::string(32'768, ' '),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 120));
    EXPECT_EQ(ErrorOf([&] { ParseLocalUsers(text); }), kLocalUsersError);
  }
  // 32 users are fine.
  const std::size_t cut = thirty_three.rfind("\n32 ") + 1;
  EXPECT_EQ(ParseLocalUsers(thirty_three.substr(0, cut)).size(), 32u);
}

// Passwords need at least 10 characters and at most 128 UTF-16 units: 128 Cyrillic letters pass
// and 129 fail, and 65 emoji count as 130 units. Truncated or overlong UTF-8 is refused, and so
// are rights 2 and 8. Names must be lower-case and non-empty.
TEST(MakeLocalUserTest, EnforcesNamePasswordAndRightsRules) {
  const std::string cyrillic_128 = Repeat("ж", 128);
  const std::string emoji_65 = Repeat("\xF0\x9F\x98\x80", 65);  // 130 units.
  struct Case {
    std::string name;
    std::string password;
    int rights;
    bool accepted;
  };
  const Case cases[] = {
      {"alice", "123456789", 3, false},
      {"alice", std::string(129, 'p'), 3, false},
      {"alice", cyrillic_128 + "x", 3, false},
      {"alice", emoji_65, 3, false},
      {"alice", "0123456789\xC3", 3, false},  // Truncated UTF-8.
      {"alice",
       "\xC0\xAF"
       "123456789",
       3, false},  // Overlong.
      {"Alice", "0123456789", 3, false},
      {"", "0123456789", 3, false},
      {"alice", "0123456789", 2, false},
      {"alice", "0123456789", 8, false},
      {"alice", "0123456789", 1, true},
      {"z", cyrillic_128, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.password);
    if (!c.accepted) {
      EXPECT_EQ(ErrorOf([&] { MakeLocalUser(c.name, c.password, c.rights); }),
                kLocalUsersError);
      continue;
    }
    // The key itself is checked by the round trip through verification.
    const LocalUser user = MakeLocalUser(c.name, c.password, c.rights);
    EXPECT_EQ(user.name, c.name);
    EXPECT_EQ(user.rights, c.rights);
    EXPECT_NE(user.salt, LocalSalt{});
    EXPECT_NE(user.key, LocalKey{});
  }
}

// Stored accounts must keep logging in: the derivation (PBKDF2-HMAC-SHA256,
// 600,000 iterations, the password's UTF-8 bytes) is pinned to keys computed
// by an independent implementation.
TEST(LocalUserKeyTest, StoredBytesMatchKnownAnswers) {
  // The salts are 0 to 15 and 255 down to 240, so the expected hex below is easy to check by eye.
  LocalUser ascii{"alice", 5, {}, {}};
  LocalUser cyrillic{"boris", 7, {}, {}};
  for (std::size_t i = 0; i < ascii.salt.size(); ++i) {
    ascii.salt[i] = static_cast<std::uint8_t>(i);
    cyrillic.salt[i] = static_cast<std::uint8_t>(0xFF - i);
  }
  DeriveLocalUserKey("correct horse battery", ascii.salt, ascii.key);
  DeriveLocalUserKey("пароль клуба", cyrillic.salt, cyrillic.key);
  const std::string text =
      "SVXLOCAL1\n"
      "alice 5 000102030405060708090a0b0c0d0e0f "
      "bb06c8c0b1dd5bfd4e40f4e297a2d0e64da7ef94b4b8ec20989021c8b41536ad\n"
      "boris 7 fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0 "
      "4c3061798b8c16af4807cb64cb491c64f59f3ce83d09386ea1e285b67a0ca1c8\n";
  EXPECT_EQ(SerializeLocalUsers({ascii, cyrillic}), text);
  // Parsing the pinned text and verifying with the Cyrillic password gives its rights, so a stored
  // record still logs in.
  EXPECT_EQ(VerifyLocalUser(ParseLocalUsers(text), "boris", "пароль клуба"), 7);
}

// Verification counts on one derivation per call; the fake writes a key of
// the password's first byte so the outcome stays checkable.
int derivations = 0;
// Counts calls and fills the key with the password's first byte, so any password starting with 's'
// matches a stored key of 's' bytes.
void CountingDerivation(std::string_view password, const LocalSalt&,
                        LocalKey& key) {
  ++derivations;
  key.fill(password.empty() ? 0 : static_cast<std::uint8_t>(password[0]));
}

// A known name, an unknown name and an empty list each take one derivation. A matching key with
// stored rights 6 still gives 0. A 33-character name, or a 513-byte password that would otherwise
// match, is refused with no derivation at all.
TEST(VerifyLocalUserTest, DerivesExactlyOnceWhetherOrNotTheNameExists) {
  LocalUser alice = User("alice", 5);
  alice.key.fill('s');
  LocalUser broken = User("broken", 6);
  broken.key.fill('s');
  const std::vector<LocalUser> users = {alice, broken};
  struct Case {
    std::vector<LocalUser> users;
    std::string name;
    std::string password;
    int rights;
    int derivations;
  };
  const Case cases[] = {
      {users, "alice", "secret", 5, 1},
      {users, "alice", "wrong", 0, 1},
      {users, "carol", "secret", 0, 1},
      {{}, "alice", "secret", 0, 1},
      // The stand-in record's zero key must never admit an unknown name.
      {users, "carol", std::string(1, '\0'), 0, 1},
      {users, "ALICE", "secret", 0, 1},
      {users, "broken", "secret", 0, 1},  // Stored rights not valid.
      {users, std::string(33, 'a'), "secret", 0, 0},
      {users, "alice", "s" + std::string(512, 'x'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, since the counter is global.
    derivations = 0;
    EXPECT_EQ(VerifyLocalUser(c.users, c.name, c.password, CountingDerivation),
              c.rights);
    EXPECT_EQ(derivations, c.derivations);
  }
}

}  // namespace
}  // namespace solvanexus
