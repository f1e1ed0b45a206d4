/*
 * Runs a club service inside the test process, on loopback. The constructor issues a certificate
 * from a private CA, forces the address, port 0, database and a log callback into the options, and
 * starts the server; the destructor stops it. Log lines arrive through the callback, possibly from
 * server threads, so they are kept under a mutex that LogText and LogLines also take. Form builds
 * the form-encoded request bodies the tests send.
 */
#include "service/service_test_util.h"

#include "service/form_encoding.h"

namespace solvanexus::testing {

ServiceRunner::ServiceRunner(service::ServiceOptions options,
                             TestCa::KeyKind key)
    : ca_(folder_.path(), "service-root"),
      database_(folder_.path() / "service.db") {
  const IssuedCertificate issued = ca_.Issue("service", {"127.0.0.1"}, key);
  options.address = "127.0.0.1";
  options.port = 0;
  // A PostgreSQL database is shared; anything else is a file of its own.
  if (!service::IsPostgresUrl(options.database.native())) {
    options.database = database_;
  }
  options.certificate = issued.certificate;
  options.key = issued.key;
  // The server holds this callback, and it captures `this`; the destructor stops the server before
  // logs_ and mutex_ are destroyed.
  options.log = [this](std::string_view line) {
    std::lock_guard lock(mutex_);
    logs_.emplace_back(line);
  };
  server_ = std::make_unique<service::ServiceServer>(std::move(options));
  server_->Start();
}

ServiceRunner::~ServiceRunner() { server_->Stop(); }

ServiceEndpoint ServiceRunner::endpoint() const {
  return {"127.0.0.1", server_->port(), ca_.root_file().string()};
}

std::string ServiceRunner::LogText() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const std::string& line : logs_) text += line + "\n";
  return text;
}

std::vector<std::string> ServiceRunner::LogLines() const {
  std::lock_guard lock(mutex_);
  return logs_;
}

void ServiceRunner::AddAccount(const std::string& username,
                               const std::string& club,
                               const std::string& password) {
  store().AddAccount(username, club, password, 1000);
}

// Keys go in as given and only values are encoded; the first pair gets no leading '&', and an
// empty list gives an empty body.
std::string Form(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    if (!body.empty()) body += '&';
    body += key + "=" + FormEncode(value);
  }
  return body;
}

}  // namespace solvanexus::testing
