/*
 * Keeps the service's accounts, tokens, routes, devices and sign-in attempts in PostgreSQL through
 * libpq. The constructor refuses a URL that carries a password and opens a fixed pool of
 * connections. It then runs pending schema migrations on the first connection under a session
 * advisory lock and prepares every statement of kStatements on each connection. Each store method
 * borrows a connection, waiting while all are out, runs named statements with every value bound as
 * text, and returns the connection when the lease ends. A connection found broken is reopened and
 * prepared again before its next statement. Sweep and the sign-in limiter take transaction-scoped
 * advisory locks, so several service instances can share one database.
 */
#include "service/postgres_store.h"

#include <libpq-fe.h>

#include <initializer_list>
#include <stdexcept>

#include "base/random.h"

namespace solvanexus::service {
namespace {

// Advisory lock keys of this service (any fixed numbers apart from other
// users of the database).
constexpr std::int64_t kMigrationLock = 0x534e0001;
// Sweep only tries this lock, for one transaction, and skips the sweep when another session holds
// it.
constexpr std::int64_t kSweepLock = 0x534e0002;
// Every sign-in reservation waits for this lock, for one transaction, so reservations run one at a
// time across all instances.
constexpr std::int64_t kSignInLock = 0x534e0003;

// Migrations[i] takes the database from schema version i to i + 1.
constexpr const char* kMigrations[] = {R"sql(
CREATE TABLE accounts (
  id BIGSERIAL PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  club TEXT NOT NULL,
  salt BYTEA NOT NULL,
  hash BYTEA NOT NULL,
  iterations BIGINT NOT NULL);
CREATE TABLE tokens (
  hash TEXT PRIMARY KEY,
  account BIGINT NOT NULL REFERENCES accounts(id),
  expires BIGINT NOT NULL);
CREATE INDEX tokens_expires ON tokens(expires);
CREATE TABLE routes (
  public_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  relay TEXT NOT NULL,
  last_seen BIGINT NOT NULL);
CREATE INDEX routes_last_seen ON routes(last_seen);
CREATE TABLE devices (
  id BIGSERIAL PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  club TEXT NOT NULL,
  name TEXT NOT NULL,
  mac TEXT NOT NULL,
  code TEXT NOT NULL,
  code_expires BIGINT NOT NULL,
  state TEXT NOT NULL,
  permanent_id TEXT NOT NULL,
  relay TEXT NOT NULL,
  last_seen BIGINT NOT NULL,
  heartbeats BIGINT NOT NULL);
CREATE INDEX devices_club ON devices(club, permanent_id);
CREATE INDEX devices_pending ON devices(state, code_expires);
CREATE TABLE sign_in_attempts (
  id BIGSERIAL PRIMARY KEY,
  address TEXT NOT NULL,
  account TEXT NOT NULL,
  at TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp());
CREATE INDEX sign_in_attempts_address ON sign_in_attempts(address, at);
CREATE INDEX sign_in_attempts_account ON sign_in_attempts(account, at);
)sql"};
// The schema version equals the number of migrations, and Migrate runs only the steps above the
// stored version. New steps are appended, and existing entries are never run again on a database
// already past them, so changing one has no effect there.
constexpr int kSchemaVersion = std::size(kMigrations);

// Ten columns, in the order ReadDevice reads them as indexes 0 to 9; export_devices adds
// token_hash and heartbeats as 10 and 11.
#define SX_DEVICE_COLUMNS                                                 \
  "id, club, name, mac, code, state, permanent_id, relay, code_expires, " \
  "last_seen"

// Every statement, prepared on each connection under its name.
struct Prepared {
  const char* name;
  const char* sql;
};
// Each entry is prepared under its name on every connection, so names must be unique: preparing a
// second statement with the same name fails in PostgreSQL and makes Prepare throw.
constexpr Prepared kStatements[] = {
    {"find_account",
     "SELECT id, username, club FROM accounts WHERE username = $1"},
    {"credentials",
     "SELECT id, username, club, salt, hash, iterations FROM accounts "
     "WHERE username = $1"},
    {"newest_iterations",
     "SELECT iterations FROM accounts ORDER BY id DESC LIMIT 1"},
    {"insert_account",
     "INSERT INTO accounts (username, club, salt, hash, iterations) "
     "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (username) DO NOTHING"},
    {"save_token",
     "INSERT INTO tokens (hash, account, expires) VALUES ($1, $2, $3)"},
    {"token_account",
     "SELECT a.id, a.username, a.club FROM tokens t "
     "JOIN accounts a ON a.id = t.account "
     "WHERE t.hash = $1 AND t.expires > $2"},
    {"delete_token", "DELETE FROM tokens WHERE hash = $1"},
    {"account_iterations", "SELECT iterations FROM accounts WHERE id = $1"},
    {"replace_password",
     "UPDATE accounts SET salt = $2, hash = $3 WHERE id = $1"},
    {"delete_other_tokens",
     "DELETE FROM tokens WHERE account = $1 AND hash <> $2"},
    {"upsert_route",
     "INSERT INTO routes (public_id, name, relay, last_seen) "
     "VALUES ($1, $2, $3, $4) ON CONFLICT (public_id) DO UPDATE SET "
     "name = excluded.name, relay = excluded.relay, "
     "last_seen = excluded.last_seen"},
    {"update_route",
     "UPDATE routes SET name = $2, relay = $3, last_seen = $4 "
     "WHERE public_id = $1"},
    {"route_relay",
     "SELECT relay FROM routes WHERE public_id = $1 AND last_seen >= $2 "
     "AND relay <> ''"},
    {"add_device",
     "INSERT INTO devices (token_hash, club, name, mac, code, code_expires, "
     "state, permanent_id, relay, last_seen, heartbeats) "
     "VALUES ($1, $2, $3, $4, $5, $6, 'pending', '', '', 0, 0)"},
    {"token_device",
     "SELECT " SX_DEVICE_COLUMNS " FROM devices WHERE token_hash = $1"},
    {"device_seen",
     "UPDATE devices SET relay = $2, last_seen = $3, "
     "heartbeats = heartbeats + 1 WHERE id = $1"},
    {"club_devices",
     "SELECT " SX_DEVICE_COLUMNS
     " FROM devices WHERE club = $1 AND state <> 'revoked' ORDER BY id"},
    // The row lock makes a concurrent second approval wait, then find the
    // row no longer pending.
    {"approve_device",
     "UPDATE devices SET state = 'approved', permanent_id = $3 "
     "WHERE id = (SELECT id FROM devices WHERE club = $1 AND code = $2 AND "
     "state = 'pending' AND code_expires > $4 ORDER BY id DESC LIMIT 1 "
     "FOR UPDATE) AND state = 'pending' RETURNING " SX_DEVICE_COLUMNS},
    {"revoke_device",
     "UPDATE devices SET state = 'revoked', relay = '' WHERE club = $1 AND "
     "permanent_id = $2 AND state = 'approved'"},
    {"reject_device",
     "DELETE FROM devices WHERE club = $1 AND code = $2 AND "
     "state = 'pending'"},
    {"device_relay",
     "SELECT relay FROM devices WHERE club = $1 AND permanent_id = $2 AND "
     "state = 'approved' AND last_seen >= $3 AND relay <> ''"},
    {"device_heartbeats", "SELECT heartbeats FROM devices WHERE id = $1"},
    {"try_lock", "SELECT pg_try_advisory_xact_lock($1)"},
    {"lock", "SELECT pg_advisory_xact_lock($1)"},
    {"sweep_routes", "DELETE FROM routes WHERE last_seen < $1"},
    {"sweep_devices",
     "DELETE FROM devices WHERE state = 'pending' AND code_expires < $1"},
    {"sweep_tokens", "DELETE FROM tokens WHERE expires <= $1"},
    // Counts and reserves in one statement, under the limiter's lock.
    {"reserve_sign_in",
     "INSERT INTO sign_in_attempts (address, account) SELECT $1, $2 WHERE "
     "(SELECT count(*) FROM sign_in_attempts WHERE address = $1 AND "
     "at > clock_timestamp() - $3::bigint * interval '1 second') < $4 AND "
     "(SELECT count(*) FROM sign_in_attempts WHERE account = $2 AND "
     "address <> $1 AND at > clock_timestamp() - $3::bigint * "
     "interval '1 second') < $5 RETURNING id"},
    {"sign_in_succeeded", "DELETE FROM sign_in_attempts WHERE id = $1"},
    {"prune_sign_ins",
     "DELETE FROM sign_in_attempts WHERE "
     "at <= clock_timestamp() - $1::bigint * interval '1 second'"},
    {"export_accounts",
     "SELECT id, username, club, salt, hash, iterations FROM accounts "
     "ORDER BY id"},
    {"export_tokens", "SELECT hash, account, expires FROM tokens"},
    {"export_routes", "SELECT public_id, name, relay, last_seen FROM routes"},
    {"export_devices", "SELECT " SX_DEVICE_COLUMNS
                       ", token_hash, heartbeats FROM devices ORDER BY id"},
    {"any_rows",
     "SELECT 1 FROM accounts UNION ALL SELECT 1 FROM devices "
     "UNION ALL SELECT 1 FROM routes LIMIT 1"},
    {"import_account",
     "INSERT INTO accounts (id, username, club, salt, hash, iterations) "
     "VALUES ($1, $2, $3, $4, $5, $6)"},
    {"import_device",
     "INSERT INTO devices (id, club, name, mac, code, state, permanent_id, "
     "relay, code_expires, last_seen, token_hash, heartbeats) VALUES "
     "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)"},
};
#undef SX_DEVICE_COLUMNS

std::string DatabaseError(std::string_view message) {
  std::string text(message);
  // libpq messages end with a newline, so trailing newlines and spaces are trimmed to keep the
  // text on one line after the prefix.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return "Database error: " + text;
}

// BYTEA in and out of the text format.
std::string ByteaText(std::string_view bytes) {
  // PostgreSQL's hex form for BYTEA: "\x" and then two lower-case digits per byte, e.g. bytes 01
  // AB become "\x01ab".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\\x";
  for (const unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}
std::string ByteaValue(std::string_view text) {
  // Reads the hex form that BYTEA columns return as text and throws on anything without the "\x"
  // prefix.
  if (!text.starts_with("\\x"))
    throw std::runtime_error(DatabaseError("bytea"));
  const auto nibble = [](char c) {
    // Digits map directly; OR-ing 0x20 lower-cases a letter, so 'a'..'f' and 'A'..'F' both map to
    // 10..15.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  std::string bytes;
  // Pairs are read from index 2; with an odd count of digits the last one is left out by the loop
  // bound.
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
  }
  return bytes;
}

// A query's result; rows and columns from 0.
class Result {
 public:
  // Owns one PGresult and clears it on destruction; a move leaves the source holding null, which
  // PQclear ignores.
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const { return PQntuples(result_); }
  std::string Text(int row, int column) const {
    // The reported length is used, so a value keeps any bytes after an embedded NUL.
    return std::string(PQgetvalue(result_, row, column),
                       PQgetlength(result_, row, column));
  }
  std::int64_t Number(int row, int column) const {
    // A NULL field reads as an empty string in libpq, which makes stoll throw
    // std::invalid_argument.
    return std::stoll(PQgetvalue(result_, row, column));
  }
  bool Flag(int row, int column) const {
    // Booleans come back in text format as "t" or "f".
    return PQgetvalue(result_, row, column)[0] == 't';
  }
  std::int64_t Affected() const {
    const char* count = PQcmdTuples(result_);
    // PQcmdTuples gives an empty string for commands without a row count, which is read as 0.
    return *count == '\0' ? 0 : std::stoll(count);
  }

 private:
  PGresult* result_;
};

// Every parameter is sent as text, so numbers are bound as their decimal strings.
std::string Number(std::int64_t value) { return std::to_string(value); }

Device ReadDevice(const Result& row, int r) {
  // Expects the SX_DEVICE_COLUMNS columns first, in that order, as selected or returned by the
  // device statements.
  return Device{row.Number(r, 0), row.Text(r, 1), row.Text(r, 2),
                row.Text(r, 3),   row.Text(r, 4), row.Text(r, 5),
                row.Text(r, 6),   row.Text(r, 7), row.Number(r, 8),
                row.Number(r, 9)};
}

}  // namespace

// One connection with every statement prepared.
class PostgresStore::Connection {
 public:
  // Connects at construction and throws when the server cannot be reached, so a Connection always
  // starts with a working session.
  explicit Connection(const std::string& url) : url_(url) { Open(); }
  ~Connection() { PQfinish(connection_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Prepares the statements (once the schema exists).
  void Prepare() {
    // prepared_ is set only after every statement was prepared, so Revive prepares again only a
    // connection that had been fully prepared.
    for (const Prepared& statement : kStatements) {
      Check(PQprepare(connection_, statement.name, statement.sql, 0, nullptr));
    }
    prepared_ = true;
  }

  // Runs a prepared statement with `values` bound as text.
  Result Run(const char* name, std::initializer_list<std::string> values) {
    // A dropped connection is reopened before the statement runs. The pointers point into
    // `values`, which stays alive for the whole call.
    Revive();
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    for (const std::string& value : values) {
      pointers.push_back(value.c_str());
      lengths.push_back(static_cast<int>(value.size()));
    }
    // Both formats are null and the result format is 0, so parameters and results are all text and
    // libpq does not use the lengths.
    return Check(PQexecPrepared(connection_, name,
                                static_cast<int>(pointers.size()),
                                pointers.data(), lengths.data(), nullptr, 0));
  }
  // Runs fixed SQL without values.
  Result Execute(const char* sql) {
    Revive();
    return Check(PQexec(connection_, sql));
  }

  // BEGIN ... COMMIT; rolled back when it goes uncommitted.
  class Transaction {
   public:
    // The begin text can carry options, as Export and Import use to set the isolation level.
    Transaction(Connection& connection, const char* begin = "BEGIN")
        : connection_(connection) {
      connection_.Execute(begin);
    }
    ~Transaction() {
      // Rolls back when Commit did not finish, e.g. after a statement threw. The step is skipped
      // on a broken connection, where the server has already ended the transaction.
      if (!done_ && PQstatus(connection_.connection_) == CONNECTION_OK) {
        PQclear(PQexec(connection_.connection_, "ROLLBACK"));
      }
    }
    void Commit() {
      // done_ is set only after COMMIT succeeds; when COMMIT throws, the destructor still sends
      // ROLLBACK.
      connection_.Execute("COMMIT");
      done_ = true;
    }

   private:
    Connection& connection_;
    bool done_ = false;
  };

 private:
  void Open() {
    connection_ = PQconnectdb(url_.c_str());
    if (PQstatus(connection_) != CONNECTION_OK) {
      // The message is copied before PQfinish frees the connection that holds it, and connection_
      // is set to null so the destructor and Revive see no connection.
      const std::string message = PQerrorMessage(connection_);
      PQfinish(connection_);
      connection_ = nullptr;
      throw std::runtime_error(DatabaseError(message));
    }
  }
  // A connection lost (a restarted server) is opened again.
  void Revive() {
    // The check runs before each statement. A statement that fails on a lost connection throws
    // from Check, libpq then reports the status as bad, and the next Run or Execute reconnects
    // here.
    if (connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK) {
      return;
    }
    if (connection_ != nullptr) PQfinish(connection_);
    connection_ = nullptr;
    Open();
    // Prepared statements belong to one session, so a reopened session needs them all again.
    if (prepared_) Prepare();
  }
  Result Check(PGresult* result) {
    const auto status = PQresultStatus(result);
    // A null result has status PGRES_FATAL_ERROR, so it is reported with the connection's own
    // error message.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string message = result != nullptr
                                      ? PQresultErrorMessage(result)
                                      : PQerrorMessage(connection_);
      PQclear(result);
      throw std::runtime_error(DatabaseError(message));
    }
    return Result(result);
  }

  const std::string url_;
  PGconn* connection_ = nullptr;
  bool prepared_ = false;
};

PostgresStore::Lease::~Lease() {
  {
    // The connection goes back on the idle list under the mutex; notify_one is called after the
    // lock is released, so the woken Borrow does not wait on it.
    std::lock_guard lock(store_.mutex_);
    store_.idle_.push_back(connection_);
  }
  store_.returned_.notify_one();
}

PostgresStore::Lease PostgresStore::Borrow() {
  std::unique_lock lock(mutex_);
  // Waits until a connection is idle and takes the most recently returned one. The pool never
  // grows, so code holding a lease must not Borrow again on the same thread when the pool may be
  // empty.
  returned_.wait(lock, [&] { return !idle_.empty(); });
  Connection* connection = idle_.back();
  idle_.pop_back();
  return Lease(*this, connection);
}

PostgresStore::PostgresStore(const std::string& url, std::size_t connections)
    : url_(url) {
  {
    char* error = nullptr;
    // The URL is parsed only to look for a non-empty password keyword; on a parse failure `error`
    // may hold a message that libpq allocated, and it is freed after copying.
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (options == nullptr) {
      const std::string message = error != nullptr ? error : "bad URL";
      PQfreemem(error);
      throw std::runtime_error(DatabaseError(message));
    }
    bool has_password = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr;
         ++option) {
      if (std::string_view(option->keyword) == "password" &&
          option->val != nullptr && *option->val != '\0') {
        has_password = true;
      }
    }
    PQconninfoFree(options);
    if (has_password) {
      throw std::runtime_error(DatabaseError(
          "the password belongs in PGPASSFILE, ~/.pgpass or PGPASSWORD, "
          "not in --db"));
    }
  }
  // At least one connection is opened, even when 0 is asked for.
  for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
    connections_.push_back(std::make_unique<Connection>(url_));
  }
  // Migration runs before any Prepare, because the statements name tables that the first migration
  // creates; preparing first would fail on a new database.
  Migrate();
  for (const auto& connection : connections_) {
    connection->Prepare();
    idle_.push_back(connection.get());
  }
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::Migrate() {
  Connection& connection = *connections_.front();
  // The session-level lock makes instances that start together migrate one after another; the
  // later one finds the version the first reached and has nothing left to do.
  connection.Execute(
      ("SELECT pg_advisory_lock(" + Number(kMigrationLock) + ")").c_str());
  try {
    connection.Execute(
        "SET client_min_messages = warning;"
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        "version INTEGER PRIMARY KEY, "
        "applied TIMESTAMPTZ NOT NULL DEFAULT now())");
    const Result found = connection.Execute(
        "SELECT coalesce(max(version), 0) FROM schema_migrations");
    const std::int64_t version = found.Number(0, 0);
    // A stored version above the number of known migrations is refused rather than used.
    if (version > kSchemaVersion) {
      throw std::runtime_error(
          DatabaseError("unknown schema version " + std::to_string(version)));
    }
    for (std::int64_t step = version; step < kSchemaVersion; ++step) {
      // Each step commits together with its version row, so a failure leaves the database at the
      // last whole step, and the next start continues from there.
      Connection::Transaction transaction(connection);
      connection.Execute(kMigrations[step]);
      connection.Execute(("INSERT INTO schema_migrations (version) VALUES (" +
                          Number(step + 1) + ")")
                             .c_str());
      transaction.Commit();
      ++migrations_applied_;
    }
  } catch (...) {
    // The advisory lock belongs to the session, so it is released on failure too; otherwise it
    // would stay held while the connection is open.
    connection.Execute(
        ("SELECT pg_advisory_unlock(" + Number(kMigrationLock) + ")").c_str());
    throw;
  }
  connection.Execute(
      ("SELECT pg_advisory_unlock(" + Number(kMigrationLock) + ")").c_str());
}

bool PostgresStore::InsertAccount(std::string_view username,
                                  std::string_view club, std::string_view salt,
                                  std::string_view hash, int iterations) {
  auto connection = Borrow();
  // Because of ON CONFLICT DO NOTHING, a taken username inserts 0 rows and the method returns
  // false.
  return connection
             ->Run("insert_account",
                   {std::string(username), std::string(club), ByteaText(salt),
                    ByteaText(hash), Number(iterations)})
             .Affected() > 0;
}

PostgresStore::Credentials PostgresStore::FindCredentials(
    std::string_view username) {
  auto connection = Borrow();
  Credentials found;
  const Result row = connection->Run("credentials", {std::string(username)});
  // With no such user, salt and hash stay empty, but the newest account's iteration count is still
  // returned, so the caller gets a count either way.
  if (row.Rows() > 0) {
    found.account = Account{row.Number(0, 0), row.Text(0, 1), row.Text(0, 2)};
    found.salt = ByteaValue(row.Text(0, 3));
    found.hash = ByteaValue(row.Text(0, 4));
    found.iterations = row.Number(0, 5);
  } else if (const Result newest = connection->Run("newest_iterations", {});
             newest.Rows() > 0) {
    found.iterations = newest.Number(0, 0);
  }
  return found;
}

std::optional<Account> PostgresStore::FindAccount(std::string_view username) {
  const Result row = Borrow()->Run("find_account", {std::string(username)});
  if (row.Rows() == 0) return std::nullopt;
  return Account{row.Number(0, 0), row.Text(0, 1), row.Text(0, 2)};
}

std::optional<std::int64_t> PostgresStore::AccountIterations(
    std::int64_t account) {
  const Result row = Borrow()->Run("account_iterations", {Number(account)});
  if (row.Rows() == 0) return std::nullopt;
  return row.Number(0, 0);
}

void PostgresStore::ReplacePassword(std::int64_t account, std::string_view salt,
                                    std::string_view hash,
                                    std::string_view kept_token_hash) {
  auto connection = Borrow();
  // The new password and the removal of every other token of the account commit together; only the
  // token with kept_token_hash survives.
  Connection::Transaction transaction(*connection);
  connection->Run("replace_password",
                  {Number(account), ByteaText(salt), ByteaText(hash)});
  connection->Run("delete_other_tokens",
                  {Number(account), std::string(kept_token_hash)});
  transaction.Commit();
}

void PostgresStore::SaveToken(std::string_view token_hash, std::int64_t account,
                              Seconds expires) {
  Borrow()->Run("save_token",
                {std::string(token_hash), Number(account), Number(expires)});
}

std::optional<Account> PostgresStore::AccountForToken(
    std::string_view token_hash, Seconds now) {
  // Only tokens that expire after `now` count; expired rows stay until Sweep deletes them.
  const Result row =
      Borrow()->Run("token_account", {std::string(token_hash), Number(now)});
  if (row.Rows() == 0) return std::nullopt;
  return Account{row.Number(0, 0), row.Text(0, 1), row.Text(0, 2)};
}

bool PostgresStore::DeleteToken(std::string_view token_hash) {
  return Borrow()->Run("delete_token", {std::string(token_hash)}).Affected() >
         0;
}

bool PostgresStore::SaveRoute(std::string_view public_id, std::string_view name,
                              std::string_view relay, Seconds now,
                              bool create) {
  // `create` picks the upsert, which inserts or overwrites, or the plain update, which affects
  // nothing and returns false for an unknown public_id.
  return Borrow()
             ->Run(create ? "upsert_route" : "update_route",
                   {std::string(public_id), std::string(name),
                    std::string(relay), Number(now)})
             .Affected() > 0;
}

std::optional<std::string> PostgresStore::RouteRelay(std::string_view public_id,
                                                     Seconds since) {
  // Only routes seen at or after `since` with a non-empty relay are returned.
  const Result row =
      Borrow()->Run("route_relay", {std::string(public_id), Number(since)});
  if (row.Rows() == 0) return std::nullopt;
  return row.Text(0, 0);
}

void PostgresStore::AddDevice(std::string_view token_hash,
                              std::string_view club, std::string_view name,
                              std::string_view mac, std::string_view code,
                              Seconds code_expires) {
  // The statement starts a device as 'pending', with empty permanent_id and relay and zero
  // last_seen and heartbeats.
  Borrow()->Run("add_device",
                {std::string(token_hash), std::string(club), std::string(name),
                 std::string(mac), std::string(code), Number(code_expires)});
}

std::optional<Device> PostgresStore::DeviceForToken(
    std::string_view token_hash) {
  const Result row = Borrow()->Run("token_device", {std::string(token_hash)});
  if (row.Rows() == 0) return std::nullopt;
  return ReadDevice(row, 0);
}

void PostgresStore::DeviceSeen(std::int64_t device, std::string_view relay,
                               Seconds now) {
  Borrow()->Run("device_seen",
                {Number(device), std::string(relay), Number(now)});
}

std::vector<Device> PostgresStore::ClubDevices(std::string_view club) {
  const Result rows = Borrow()->Run("club_devices", {std::string(club)});
  std::vector<Device> devices;
  for (int r = 0; r < rows.Rows(); ++r) devices.push_back(ReadDevice(rows, r));
  return devices;
}

std::optional<Device> PostgresStore::ApproveDevice(
    std::string_view club, std::string_view code, std::string_view permanent_id,
    Seconds now) {
  // Returns nullopt when no pending, unexpired device of the club has that code, which includes a
  // second approval of a code already approved.
  const Result row =
      Borrow()->Run("approve_device", {std::string(club), std::string(code),
                                       std::string(permanent_id), Number(now)});
  if (row.Rows() == 0) return std::nullopt;
  return ReadDevice(row, 0);
}

bool PostgresStore::RevokeDevice(std::string_view club,
                                 std::string_view permanent_id) {
  // Only approved devices are revoked; the row is kept as 'revoked' with an empty relay, and
  // club_devices no longer lists it.
  return Borrow()
             ->Run("revoke_device",
                   {std::string(club), std::string(permanent_id)})
             .Affected() > 0;
}

bool PostgresStore::RejectDevice(std::string_view club, std::string_view code) {
  // Rejecting deletes the pending row outright.
  return Borrow()
             ->Run("reject_device", {std::string(club), std::string(code)})
             .Affected() > 0;
}

std::optional<std::string> PostgresStore::DeviceRelay(
    std::string_view club, std::string_view permanent_id, Seconds since) {
  const Result row = Borrow()->Run(
      "device_relay",
      {std::string(club), std::string(permanent_id), Number(since)});
  if (row.Rows() == 0) return std::nullopt;
  return row.Text(0, 0);
}

std::int64_t PostgresStore::DeviceHeartbeats(std::int64_t device) {
  const Result row = Borrow()->Run("device_heartbeats", {Number(device)});
  // An unknown device reads as 0 heartbeats.
  return row.Rows() > 0 ? row.Number(0, 0) : 0;
}

PostgresStore::Swept PostgresStore::Sweep(Seconds now, Seconds routes_before,
                                          Seconds pending_expires_before) {
  auto connection = Borrow();
  Connection::Transaction transaction(*connection);
  Swept swept;
  // pg_try_advisory_xact_lock does not wait. When it returns false, the counts stay zero and the
  // transaction's destructor rolls back; the lock itself is released at commit or rollback.
  if (!connection->Run("try_lock", {Number(kSweepLock)}).Flag(0, 0)) {
    return swept;  // Another instance is sweeping.
  }
  swept.routes =
      connection->Run("sweep_routes", {Number(routes_before)}).Affected();
  swept.devices =
      connection->Run("sweep_devices", {Number(pending_expires_before)})
          .Affected();
  // Tokens expiring exactly at `now` are deleted, which matches token_account, where only expires
  // > now is accepted.
  swept.tokens = connection->Run("sweep_tokens", {Number(now)}).Affected();
  transaction.Commit();
  return swept;
}

// The failures in the shared table; reservations one at a time across all
// instances (the limiter's advisory lock), so concurrent attempts on any
// instances cannot all pass the count.
class PostgresStore::Limiter : public SignInLimiter {
 public:
  Limiter(PostgresStore& store, const SignInLimits& limits)
      : store_(store), limits_(limits) {}

  std::optional<Reservation> Reserve(const std::string& address,
                                     std::string_view account) override {
    // The blocking transaction lock makes reservations run one at a time until the commit.
    // reserve_sign_in then inserts a row only while this address has fewer than per_address
    // attempts inside the window and other addresses have fewer than per_account attempts on this
    // account. E.g. with per_address 5 and a 300 s window, a sixth try from one address within 300
    // s gets no row back and so returns nullopt.
    auto connection = store_.Borrow();
    Connection::Transaction transaction(*connection);
    connection->Run("lock", {Number(kSignInLock)});
    const Result row = connection->Run(
        "reserve_sign_in",
        {address, std::string(account), Number(limits_.window.count()),
         Number(limits_.per_address), Number(limits_.per_account)});
    transaction.Commit();
    if (row.Rows() == 0) return std::nullopt;
    return Reservation{static_cast<std::uint64_t>(row.Number(0, 0)), address,
                       std::string(account)};
  }
  void Succeeded(const Reservation& reservation) override {
    // Deleting the reservation of a successful sign-in leaves only failed attempts to count
    // against the limits.
    store_.Borrow()->Run(
        "sign_in_succeeded",
        {Number(static_cast<std::int64_t>(reservation.ticket))});
  }
  void Prune() override {
    // Deletes attempts older than the window; the reserve counts only look inside the window, so
    // these rows no longer count anyway.
    store_.Borrow()->Run("prune_sign_ins", {Number(limits_.window.count())});
  }

 private:
  PostgresStore& store_;
  const SignInLimits limits_;
};

std::unique_ptr<SignInLimiter> PostgresStore::MakeSignInLimiter(
    const SignInLimits& limits) {
  return std::make_unique<Limiter>(*this, limits);
}

StoreContents PostgresStore::Export() {
  // One read-only repeatable-read transaction, so all four tables come from the same snapshot.
  auto connection = Borrow();
  Connection::Transaction transaction(
      *connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  StoreContents contents;
  const Result accounts = connection->Run("export_accounts", {});
  for (int r = 0; r < accounts.Rows(); ++r) {
    contents.accounts.push_back(
        {accounts.Number(r, 0), accounts.Text(r, 1), accounts.Text(r, 2),
         ByteaValue(accounts.Text(r, 3)), ByteaValue(accounts.Text(r, 4)),
         accounts.Number(r, 5)});
  }
  const Result tokens = connection->Run("export_tokens", {});
  for (int r = 0; r < tokens.Rows(); ++r) {
    contents.tokens.push_back(
        {tokens.Text(r, 0), tokens.Number(r, 1), tokens.Number(r, 2)});
  }
  const Result routes = connection->Run("export_routes", {});
  for (int r = 0; r < routes.Rows(); ++r) {
    contents.routes.push_back({routes.Text(r, 0), routes.Text(r, 1),
                               routes.Text(r, 2), routes.Number(r, 3)});
  }
  const Result devices = connection->Run("export_devices", {});
  for (int r = 0; r < devices.Rows(); ++r) {
    contents.devices.push_back(
        {ReadDevice(devices, r), devices.Text(r, 10), devices.Number(r, 11)});
  }
  transaction.Commit();
  return contents;
}

void PostgresStore::Import(const StoreContents& contents) {
  // Serializable transaction that refuses a target with any account, device or route (a token
  // cannot exist without its account). It copies rows with their ids, accounts before tokens, so
  // each token's foreign key finds its account.
  auto connection = Borrow();
  Connection::Transaction transaction(*connection,
                                      "BEGIN ISOLATION LEVEL SERIALIZABLE");
  if (connection->Run("any_rows", {}).Rows() > 0) {
    throw std::runtime_error("Target database is not empty");
  }
  for (const auto& row : contents.accounts) {
    connection->Run("import_account", {Number(row.id), row.username, row.club,
                                       ByteaText(row.salt), ByteaText(row.hash),
                                       Number(row.iterations)});
  }
  for (const auto& row : contents.tokens) {
    connection->Run("save_token",
                    {row.hash, Number(row.account), Number(row.expires)});
  }
  for (const auto& row : contents.routes) {
    connection->Run("upsert_route", {row.public_id, row.name, row.relay,
                                     Number(row.last_seen)});
  }
  for (const auto& row : contents.devices) {
    const Device& d = row.device;
    connection->Run(
        "import_device",
        {Number(d.id), d.club, d.name, d.mac, d.code, d.state, d.permanent_id,
         d.relay, Number(d.code_expires), Number(d.last_seen), row.token_hash,
         Number(row.heartbeats)});
  }
  // New rows continue after the copied ids.
  connection->Execute(
      "SELECT setval(pg_get_serial_sequence('accounts', 'id'), "
      "coalesce(max(id), 0) + 1, false) FROM accounts;"
      "SELECT setval(pg_get_serial_sequence('devices', 'id'), "
      "coalesce(max(id), 0) + 1, false) FROM devices");
  // Nothing is visible until this commit; any failure before it rolls back the whole import.
  transaction.Commit();
}

}  // namespace solvanexus::service
