#ifndef SOLVANEXUS_TESTS_SERVICE_POSTGRES_TEST_DB_H_
#define SOLVANEXUS_TESTS_SERVICE_POSTGRES_TEST_DB_H_

#include <optional>
#include <string>

namespace solvanexus::testing {

// The URL of a new empty database on the server tests/service/with-postgres
// started (SX_TEST_POSTGRES), or nothing when the tests run without it.
// Throws std::runtime_error when the server is named but unreachable.
std::optional<std::string> FreshPostgresDatabase();

// Runs `sql` on the database `url`; throws std::runtime_error on failure.
void RunSql(const std::string& url, const std::string& sql);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SERVICE_POSTGRES_TEST_DB_H_
