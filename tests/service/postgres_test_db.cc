/*
 * Creates a uniquely named, empty PostgreSQL database on the server named in SX_TEST_POSTGRES and
 * returns its URL, or nothing when that variable is unset or empty; RunSql opens a fresh
 * connection for each statement.
 */
#include "service/postgres_test_db.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace solvanexus::testing {

void RunSql(const std::string& url, const std::string& sql) {
  PGconn* connection = PQconnectdb(url.c_str());
  PGresult* result = PQexec(connection, sql.c_str());
  const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
  // Copied before PQfinish, which frees the connection that owns the message.
  const std::string error = PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
  if (!done) throw std::runtime_error("SQL failed: " + error);
}

std::optional<std::string> FreshPostgresDatabase() {
  const char* server = std::getenv("SX_TEST_POSTGRES");
  if (server == nullptr || *server == '\0') return std::nullopt;
  static std::atomic<int> next = 0;
  // The pid and the atomic counter keep names apart across processes and threads: pid 4242's
  // second call yields t4242_1.
  const std::string name =
      "t" + std::to_string(::getpid()) + "_" + std::to_string(next++);
  RunSql(server, "CREATE DATABASE " + name);
  // The server's URL names the maintenance database "postgres".
  std::string url = server;
  const auto at = url.find("/postgres?");
  if (at == std::string::npos)
    throw std::runtime_error("Unexpected URL " + url);
  // Replaces the 8 letters of postgres after the slash: .../postgres?sslmode=x becomes
  // .../t4242_1?sslmode=x.
  return url.replace(at + 1, 8, name);
}

}  // namespace solvanexus::testing
