#ifndef SOLVANEXUS_TESTS_SERVICE_SERVICE_TEST_UTIL_H_
#define SOLVANEXUS_TESTS_SERVICE_SERVICE_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/account_api.h"
#include "service/service_server.h"
#include "service/test_ca.h"
#include "support/temp_dir.h"

namespace solvanexus::testing {

// A club service on 127.0.0.1 and an ephemeral port with a certificate from
// a test CA made for it, a fresh database, and its log lines kept. Serves
// from construction to destruction.
class ServiceRunner {
 public:
  // `options.address`, `port`, `certificate`, `key` and `log` are
  // replaced, and `database` unless it is a PostgreSQL URL.
  explicit ServiceRunner(service::ServiceOptions options = {},
                         TestCa::KeyKind key = TestCa::KeyKind::kP256);
  ~ServiceRunner();

  // Where CallAccountApi reaches it, trusting only the test CA.
  ServiceEndpoint endpoint() const;
  std::uint16_t port() const { return server_->port(); }
  service::ServiceStore& store() { return server_->store(); }
  std::uint64_t accepted_connections() const {
    return server_->accepted_connections();
  }
  std::uint64_t resumed_sessions() const { return server_->resumed_sessions(); }
  const std::filesystem::path& database() const { return database_; }
  const TempDir& folder() const { return folder_; }
  const TestCa& ca() const { return ca_; }
  std::string LogText() const;
  std::vector<std::string> LogLines() const;

  // Creates a staff account with cheap hashing (tests only).
  void AddAccount(const std::string& username, const std::string& club,
                  const std::string& password);

 private:
  TempDir folder_;
  TestCa ca_;
  std::filesystem::path database_;
  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::unique_ptr<service::ServiceServer> server_;
};

// "key=value" pairs joined by "&", each value form-encoded.
std::string Form(
    const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SERVICE_SERVICE_TEST_UTIL_H_
