#include "service/sqlite_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace solvanexus::service {
namespace {

// Migrations[i] takes a file from schema version i to i + 1, each in one
// transaction with its new PRAGMA user_version.
constexpr const char* kMigrations[] = {R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  club TEXT NOT NULL,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  iterations INTEGER NOT NULL);
CREATE TABLE tokens (
  hash TEXT PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL);
CREATE TABLE routes (
  public_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  relay TEXT NOT NULL,
  last_seen INTEGER NOT NULL);
CREATE TABLE devices (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  club TEXT NOT NULL,
  name TEXT NOT NULL,
  mac TEXT NOT NULL,
  code TEXT NOT NULL,
  code_expires INTEGER NOT NULL,
  state TEXT NOT NULL,
  permanent_id TEXT NOT NULL,
  relay TEXT NOT NULL,
  last_seen INTEGER NOT NULL,
  heartbeats INTEGER NOT NULL);
CREATE INDEX devices_club ON devices(club, permanent_id);
PRAGMA user_version = 1;
)sql"};
// Counts the migrations, so appending one to kMigrations raises the target; for example, a new
// file at user_version 0 runs migration 0 and ends at 1.
constexpr std::int64_t kSchemaVersion = std::size(kMigrations);

// Indexes of the sweep; added to files of either age.
constexpr const char* kSweepIndexes = R"sql(
CREATE INDEX IF NOT EXISTS routes_last_seen ON routes(last_seen);
CREATE INDEX IF NOT EXISTS devices_pending ON devices(state, code_expires);
CREATE INDEX IF NOT EXISTS tokens_expires ON tokens(expires);
)sql";

// Creates `path` (and narrows it and its companions) to mode 0600 before
// SQLite opens it: SQLite gives "-wal" and "-shm" the mode of the database.
void MakePrivate(const std::filesystem::path& path) {
  // O_CREAT with 0600 covers a new file, and fchmod also narrows an existing file created with a
  // wider mode; the descriptor is closed on either path.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("Database error: cannot open " + path.string());
  }
  ::close(fd);
  // chmod on a companion that does not exist yet fails and its result is ignored; companions left
  // by an earlier run are narrowed too.
  for (const char* suffix : {"-wal", "-shm"}) {
    ::chmod((path.string() + suffix).c_str(), 0600);  // Absent is fine.
  }
}

}  // namespace

// One prepared statement; binds from 1 upwards, reads columns from 0.
class SqliteStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A length of -1 reads the SQL up to its terminating NUL; a failed prepare throws from the
    // constructor.
    Check(sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr));
  }
  ~Statement() { sqlite3_finalize(statement_); }

  Statement& Bind(std::string_view text) {
    // ++bound_ makes the n-th Bind fill placeholder n, so calls must follow the order of the ?
    // marks. SQLITE_TRANSIENT has SQLite copy the bytes, so the view may end right after the call.
    Check(sqlite3_bind_text(statement_, ++bound_, text.data(),
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(std::string_view bytes) {
    // Salts and hashes are raw bytes and go in as BLOBs; the placeholder numbering is shared with
    // Bind.
    Check(sqlite3_bind_blob(statement_, ++bound_, bytes.data(),
                            static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(std::int64_t number) {
    Check(sqlite3_bind_int64(statement_, ++bound_, number));
    return *this;
  }
  // True while a row is available.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // Check throws for any code other than SQLITE_OK, so a failed step, such as SQLITE_BUSY after
    // the busy timeout, throws rather than returning false.
    Check(result);
    return false;
  }
  std::string Text(int column) {
    // Reading as a blob makes text and blob columns both return their exact bytes, embedded NULs
    // included, with the length taken after the pointer.
    const auto* data = sqlite3_column_blob(statement_, column);
    return std::string(static_cast<const char*>(data),
                       sqlite3_column_bytes(statement_, column));
  }
  std::int64_t Number(int column) {
    return sqlite3_column_int64(statement_, column);
  }
  // Counts rows changed by the connection's latest INSERT, UPDATE or DELETE, not this statement's;
  // callers read it right after their own Step while holding mutex_.
  int Changes() { return sqlite3_changes(db_); }

 private:
  void Check(int result) {
    if (result != SQLITE_OK) {
      throw std::runtime_error(std::string("Database error: ") +
                               sqlite3_errmsg(db_));
    }
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int bound_ = 0;
};

SqliteStore::SqliteStore(const std::filesystem::path& path) {
  MakePrivate(path);
  // SQLITE_OPEN_FULLMUTEX makes SQLite serialize use of the handle as well, in addition to mutex_.
  if (sqlite3_open_v2(
          path.c_str(), &db_,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
          nullptr) != SQLITE_OK) {
    // db_ stays null only when SQLite could not allocate it; otherwise the handle holds the
    // message and still has to be closed.
    const std::string message =
        db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("Database error: " + message);
  }
  try {
    // Locks held by other connections are waited on for up to 5000 ms before a statement fails as
    // busy.
    sqlite3_busy_timeout(db_, 5000);
    Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    Statement version(db_, "PRAGMA user_version");
    version.Step();
    const std::int64_t found = version.Number(0);
    // A file from a newer schema is refused: user_version 2 against kSchemaVersion 1 throws.
    if (found > kSchemaVersion) {
      throw std::runtime_error("Database error: unknown schema version " +
                               std::to_string(found));
    }
    for (std::int64_t step = found; step < kSchemaVersion; ++step) {
      Execute("BEGIN IMMEDIATE");
      Execute(kMigrations[step]);
      Execute("COMMIT");
    }
    // IF NOT EXISTS lets this run on every open, for fresh and migrated files alike.
    Execute(kSweepIndexes);
  } catch (...) {
    // A throwing constructor runs no destructor, so the handle is closed here before rethrowing.
    sqlite3_close(db_);
    throw;
  }
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

void SqliteStore::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("Database error: " + message);
  }
}

bool SqliteStore::InsertAccount(std::string_view username,
                                std::string_view club, std::string_view salt,
                                std::string_view hash, int iterations) {
  std::lock_guard lock(mutex_);
  // Under mutex_ the lookup and the insert cannot interleave with another call in this process; a
  // taken name returns false before anything is written.
  if (Statement find(db_, "SELECT id FROM accounts WHERE username = ?");
      find.Bind(username).Step()) {
    return false;
  }
  Statement(db_,
            "INSERT INTO accounts (username, club, salt, hash, iterations) "
            "VALUES (?, ?, ?, ?, ?)")
      .Bind(username)
      .Bind(club)
      .BindBlob(salt)
      .BindBlob(hash)
      .Bind(static_cast<std::int64_t>(iterations))
      .Step();
  return true;
}

std::optional<Account> SqliteStore::FindAccount(std::string_view username) {
  std::lock_guard lock(mutex_);
  Statement find(db_,
                 "SELECT id, username, club FROM accounts "
                 "WHERE username = ?");
  if (!find.Bind(username).Step()) return std::nullopt;
  return Account{find.Number(0), find.Text(1), find.Text(2)};
}

SqliteStore::Credentials SqliteStore::FindCredentials(
    std::string_view username) {
  std::lock_guard lock(mutex_);
  Credentials found;
  Statement find(db_,
                 "SELECT id, username, club, salt, hash, iterations "
                 "FROM accounts WHERE username = ?");
  // For an unknown name only the newest account's iterations are filled in, leaving account, salt
  // and hash empty; with no accounts at all, iterations stays 0.
  if (find.Bind(username).Step()) {
    found.account = Account{find.Number(0), find.Text(1), find.Text(2)};
    found.salt = find.Text(3);
    found.hash = find.Text(4);
    found.iterations = find.Number(5);
  } else if (Statement newest(
                 db_,
                 "SELECT iterations FROM accounts ORDER BY id DESC LIMIT 1");
             newest.Step()) {
    found.iterations = newest.Number(0);
  }
  return found;
}

std::optional<std::int64_t> SqliteStore::AccountIterations(
    std::int64_t account) {
  std::lock_guard lock(mutex_);
  Statement find(db_, "SELECT iterations FROM accounts WHERE id = ?");
  if (!find.Bind(account).Step()) return std::nullopt;
  return find.Number(0);
}

void SqliteStore::ReplacePassword(std::int64_t account, std::string_view salt,
                                  std::string_view hash,
                                  std::string_view kept_token_hash) {
  std::lock_guard lock(mutex_);
  Statement(db_, "UPDATE accounts SET salt = ?, hash = ? WHERE id = ?")
      .BindBlob(salt)
      .BindBlob(hash)
      .Bind(account)
      .Step();
  // hash != kept_token_hash keeps only that one token; a hash the account does not own leaves none
  // of its tokens.
  Statement(db_, "DELETE FROM tokens WHERE account = ? AND hash != ?")
      .Bind(account)
      .Bind(kept_token_hash)
      .Step();
}

void SqliteStore::SaveToken(std::string_view token_hash, std::int64_t account,
                            Seconds expires) {
  std::lock_guard lock(mutex_);
  // hash is the primary key, so saving a token hash that is already present throws.
  Statement(db_, "INSERT INTO tokens (hash, account, expires) VALUES (?, ?, ?)")
      .Bind(token_hash)
      .Bind(account)
      .Bind(expires)
      .Step();
}

std::optional<Account> SqliteStore::AccountForToken(std::string_view token_hash,
                                                    Seconds now) {
  std::lock_guard lock(mutex_);
  Statement find(db_,
                 "SELECT a.id, a.username, a.club FROM tokens t "
                 "JOIN accounts a ON a.id = t.account "
                 "WHERE t.hash = ? AND t.expires > ?");
  // expires > now treats a token expiring exactly at now as gone, the same boundary Sweep deletes
  // on.
  if (!find.Bind(token_hash).Bind(now).Step()) return std::nullopt;
  return Account{find.Number(0), find.Text(1), find.Text(2)};
}

bool SqliteStore::DeleteToken(std::string_view token_hash) {
  std::lock_guard lock(mutex_);
  Statement remove(db_, "DELETE FROM tokens WHERE hash = ?");
  remove.Bind(token_hash).Step();
  // Changes is read before mutex_ is released, so it reflects this DELETE.
  return remove.Changes() > 0;
}

bool SqliteStore::SaveRoute(std::string_view public_id, std::string_view name,
                            std::string_view relay, Seconds now, bool create) {
  std::lock_guard lock(mutex_);
  // With create the route is upserted and true is returned; without it only an existing row is
  // updated, and Changes tells whether one was there.
  if (create) {
    Statement(db_,
              "INSERT INTO routes (public_id, name, relay, last_seen) "
              "VALUES (?, ?, ?, ?) ON CONFLICT (public_id) DO UPDATE SET "
              "name = excluded.name, relay = excluded.relay, "
              "last_seen = excluded.last_seen")
        .Bind(public_id)
        .Bind(name)
        .Bind(relay)
        .Bind(now)
        .Step();
    return true;
  }
  Statement update(db_,
                   "UPDATE routes SET name = ?, relay = ?, last_seen = ? "
                   "WHERE public_id = ?");
  update.Bind(name).Bind(relay).Bind(now).Bind(public_id).Step();
  return update.Changes() > 0;
}

std::optional<std::string> SqliteStore::RouteRelay(std::string_view public_id,
                                                   Seconds since) {
  std::lock_guard lock(mutex_);
  // A route whose relay is empty counts as having none.
  Statement find(db_,
                 "SELECT relay FROM routes WHERE public_id = ? "
                 "AND last_seen >= ? AND relay <> ''");
  if (!find.Bind(public_id).Bind(since).Step()) return std::nullopt;
  return find.Text(0);
}

void SqliteStore::AddDevice(std::string_view token_hash, std::string_view club,
                            std::string_view name, std::string_view mac,
                            std::string_view code, Seconds code_expires) {
  std::lock_guard lock(mutex_);
  // A new device starts pending with an empty permanent id and relay, last_seen 0 and no
  // heartbeats; because the token_hash column is UNIQUE, a token_hash already stored throws.
  Statement(db_,
            "INSERT INTO devices (token_hash, club, name, mac, code, "
            "code_expires, state, permanent_id, relay, last_seen, heartbeats) "
            "VALUES (?, ?, ?, ?, ?, ?, 'pending', '', '', 0, 0)")
      .Bind(token_hash)
      .Bind(club)
      .Bind(name)
      .Bind(mac)
      .Bind(code)
      .Bind(code_expires)
      .Step();
}

namespace {
// The columns follow the order of Device's fields, so ReadDevice takes columns 0 to 9 in turn;
// Export appends token_hash and heartbeats as columns 10 and 11.
constexpr const char* kDeviceColumns =
    "id, club, name, mac, code, state, permanent_id, relay, code_expires, "
    "last_seen";
}  // namespace

Device SqliteStore::ReadDevice(Statement& row) {
  return Device{row.Number(0), row.Text(1),  row.Text(2), row.Text(3),
                row.Text(4),   row.Text(5),  row.Text(6), row.Text(7),
                row.Number(8), row.Number(9)};
}

std::optional<Device> SqliteStore::DeviceForToken(std::string_view token_hash) {
  std::lock_guard lock(mutex_);
  Statement find(db_, (std::string("SELECT ") + kDeviceColumns +
                       " FROM devices WHERE token_hash = ?")
                          .c_str());
  if (!find.Bind(token_hash).Step()) return std::nullopt;
  return ReadDevice(find);
}

void SqliteStore::DeviceSeen(std::int64_t device, std::string_view relay,
                             Seconds now) {
  std::lock_guard lock(mutex_);
  // Each call adds one heartbeat and overwrites relay and last_seen; an unknown id changes
  // nothing.
  Statement(db_,
            "UPDATE devices SET relay = ?, last_seen = ?, "
            "heartbeats = heartbeats + 1 WHERE id = ?")
      .Bind(relay)
      .Bind(now)
      .Bind(device)
      .Step();
}

std::vector<Device> SqliteStore::ClubDevices(std::string_view club) {
  std::lock_guard lock(mutex_);
  // Revoked devices are left out; pending and approved ones come oldest first.
  Statement find(db_, (std::string("SELECT ") + kDeviceColumns +
                       " FROM devices WHERE club = ? AND state <> 'revoked' "
                       "ORDER BY id")
                          .c_str());
  find.Bind(club);
  std::vector<Device> devices;
  while (find.Step()) devices.push_back(ReadDevice(find));
  return devices;
}

std::optional<Device> SqliteStore::ApproveDevice(std::string_view club,
                                                 std::string_view code,
                                                 std::string_view permanent_id,
                                                 Seconds now) {
  std::lock_guard lock(mutex_);
  // Of several pending rows with this club and code, the newest unexpired one is chosen; a
  // code_expires equal to now no longer matches.
  Statement find(db_, (std::string("SELECT ") + kDeviceColumns +
                       " FROM devices WHERE club = ? AND code = ? AND "
                       "state = 'pending' AND code_expires > ? "
                       "ORDER BY id DESC LIMIT 1")
                          .c_str());
  if (!find.Bind(club).Bind(code).Bind(now).Step()) return std::nullopt;
  Device device = ReadDevice(find);
  // The select and the update run under one hold of mutex_, so a second approval of the code in
  // this process finds the row no longer pending and returns nothing.
  Statement(db_,
            "UPDATE devices SET state = 'approved', permanent_id = ? "
            "WHERE id = ?")
      .Bind(permanent_id)
      .Bind(device.id)
      .Step();
  // The returned row is patched to the new state instead of being read again.
  device.state = "approved";
  device.permanent_id = permanent_id;
  return device;
}

bool SqliteStore::RevokeDevice(std::string_view club,
                               std::string_view permanent_id) {
  std::lock_guard lock(mutex_);
  // Only an approved device can be revoked, and its relay is cleared along with it.
  Statement update(db_,
                   "UPDATE devices SET state = 'revoked', relay = '' "
                   "WHERE club = ? AND permanent_id = ? AND "
                   "state = 'approved'");
  update.Bind(club).Bind(permanent_id).Step();
  return update.Changes() > 0;
}

bool SqliteStore::RejectDevice(std::string_view club, std::string_view code) {
  std::lock_guard lock(mutex_);
  // Every pending row of the club with this code is removed; true means at least one was.
  Statement remove(db_,
                   "DELETE FROM devices WHERE club = ? AND code = ? AND "
                   "state = 'pending'");
  remove.Bind(club).Bind(code).Step();
  return remove.Changes() > 0;
}

std::optional<std::string> SqliteStore::DeviceRelay(
    std::string_view club, std::string_view permanent_id, Seconds since) {
  std::lock_guard lock(mutex_);
  Statement find(db_,
                 "SELECT relay FROM devices WHERE club = ? AND "
                 "permanent_id = ? AND state = 'approved' AND "
                 "last_seen >= ? AND relay <> ''");
  if (!find.Bind(club).Bind(permanent_id).Bind(since).Step()) {
    return std::nullopt;
  }
  return find.Text(0);
}

std::int64_t SqliteStore::DeviceHeartbeats(std::int64_t device) {
  std::lock_guard lock(mutex_);
  Statement find(db_, "SELECT heartbeats FROM devices WHERE id = ?");
  // An unknown device reads as 0.
  return find.Bind(device).Step() ? find.Number(0) : 0;
}

SqliteStore::Swept SqliteStore::Sweep(Seconds now, Seconds routes_before,
                                      Seconds pending_expires_before) {
  std::lock_guard lock(mutex_);
  Swept swept;
  // Each delete binds its one limit and reads Changes at once, before the next statement replaces
  // the count.
  const auto remove = [&](const char* sql, Seconds limit) {
    Statement statement(db_, sql);
    statement.Bind(limit).Step();
    return static_cast<std::int64_t>(statement.Changes());
  };
  swept.routes =
      remove("DELETE FROM routes WHERE last_seen < ?", routes_before);
  // Strict < keeps a pending code that expires exactly at pending_expires_before; routes use the
  // same strict bound.
  swept.devices =
      remove("DELETE FROM devices WHERE state = 'pending' AND code_expires < ?",
             pending_expires_before);
  // expires <= now removes exactly the tokens that AccountForToken already rejects.
  swept.tokens = remove("DELETE FROM tokens WHERE expires <= ?", now);
  return swept;
}

std::unique_ptr<SignInLimiter> SqliteStore::MakeSignInLimiter(
    const SignInLimits& limits) {
  // Failures stay in this process's memory, which fits one file serving one process.
  return std::make_unique<MemorySignInLimiter>(limits);
}

StoreContents SqliteStore::Export() {
  std::lock_guard lock(mutex_);
  StoreContents contents;
  Statement accounts(db_,
                     "SELECT id, username, club, salt, hash, iterations "
                     "FROM accounts ORDER BY id");
  while (accounts.Step()) {
    contents.accounts.push_back({accounts.Number(0), accounts.Text(1),
                                 accounts.Text(2), accounts.Text(3),
                                 accounts.Text(4), accounts.Number(5)});
  }
  // Tokens and routes come back in no set order; only accounts and devices are ordered by id.
  Statement tokens(db_, "SELECT hash, account, expires FROM tokens");
  while (tokens.Step()) {
    contents.tokens.push_back(
        {tokens.Text(0), tokens.Number(1), tokens.Number(2)});
  }
  Statement routes(db_, "SELECT public_id, name, relay, last_seen FROM routes");
  while (routes.Step()) {
    contents.routes.push_back(
        {routes.Text(0), routes.Text(1), routes.Text(2), routes.Number(3)});
  }
  Statement devices(db_, (std::string("SELECT ") + kDeviceColumns +
                          ", token_hash, heartbeats FROM devices ORDER BY id")
                             .c_str());
  while (devices.Step()) {
    contents.devices.push_back(
        {ReadDevice(devices), devices.Text(10), devices.Number(11)});
  }
  return contents;
}

void SqliteStore::Import(const StoreContents& contents) {
  std::lock_guard lock(mutex_);
  // BEGIN IMMEDIATE takes the write lock before the emptiness check, so no other connection can
  // add rows between the check and the inserts.
  Execute("BEGIN IMMEDIATE");
  try {
    // A single row in accounts, devices or routes is enough to refuse the import.
    if (Statement any(db_,
                      "SELECT 1 FROM accounts UNION ALL SELECT 1 FROM devices "
                      "UNION ALL SELECT 1 FROM routes LIMIT 1");
        any.Step()) {
      throw std::runtime_error("Target database is not empty");
    }
    // Ids are bound explicitly so they match the source; accounts go in before tokens, whose
    // account column refers to accounts(id).
    for (const auto& row : contents.accounts) {
      Statement(db_,
                "INSERT INTO accounts (id, username, club, salt, hash, "
                "iterations) VALUES (?, ?, ?, ?, ?, ?)")
          .Bind(row.id)
          .Bind(row.username)
          .Bind(row.club)
          .BindBlob(row.salt)
          .BindBlob(row.hash)
          .Bind(row.iterations)
          .Step();
    }
    for (const auto& row : contents.tokens) {
      Statement(db_,
                "INSERT INTO tokens (hash, account, expires) VALUES (?, ?, ?)")
          .Bind(row.hash)
          .Bind(row.account)
          .Bind(row.expires)
          .Step();
    }
    for (const auto& row : contents.routes) {
      Statement(db_,
                "INSERT INTO routes (public_id, name, relay, last_seen) "
                "VALUES (?, ?, ?, ?)")
          .Bind(row.public_id)
          .Bind(row.name)
          .Bind(row.relay)
          .Bind(row.last_seen)
          .Step();
    }
    // States, codes, permanent ids and heartbeats are copied as stored, so pending and approved
    // devices keep their place in enrolment.
    for (const auto& row : contents.devices) {
      const Device& d = row.device;
      Statement(db_,
                "INSERT INTO devices (id, club, name, mac, code, state, "
                "permanent_id, relay, code_expires, last_seen, token_hash, "
                "heartbeats) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .Bind(d.id)
          .Bind(d.club)
          .Bind(d.name)
          .Bind(d.mac)
          .Bind(d.code)
          .Bind(d.state)
          .Bind(d.permanent_id)
          .Bind(d.relay)
          .Bind(d.code_expires)
          .Bind(d.last_seen)
          .Bind(row.token_hash)
          .Bind(row.heartbeats)
          .Step();
    }
    Execute("COMMIT");
  } catch (...) {
    // Any failure, the non-empty check included, undoes every row inserted so far before
    // rethrowing.
    Execute("ROLLBACK");
    throw;
  }
}

}  // namespace solvanexus::service
