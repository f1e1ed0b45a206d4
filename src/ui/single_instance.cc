/*
 * Keeps one interactive program per user. Claim creates an owner-only folder and takes a
 * non-blocking process lock in it; the holder keeps that lock for its whole life and calls Listen
 * to open a local server beside it. A later start, which gets nullptr from Claim, calls
 * RaiseRunning: it connects to that socket and writes the 10-byte request. The server peeks at
 * each client's bytes, runs `raise` only on an exact match, then drops the connection.
 */
#include "ui/single_instance.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/app_folders.h"

namespace solvanexus {
namespace {

constexpr char kLockName[] = "Solvanexus.Support.Interactive.lock";
constexpr char kSocketName[] = "Solvanexus.Support.Interactive";
const QByteArray kRaiseRequest("SXL1raise\0", 10);

}  // namespace

SingleInstance::SingleInstance(ProcessLock lock, std::filesystem::path socket)
    : lock_(std::move(lock)), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::Claim(
    const std::filesystem::path& folder) {
  // One error code serves both calls; owner_all leaves the folder to its owner alone.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               error);
  if (error) throw std::runtime_error("Instance folder unavailable");
  std::optional<ProcessLock> lock =
      ProcessLock::Acquire(folder / kLockName, std::chrono::milliseconds(0));
  if (!lock) return nullptr;
  return std::unique_ptr<SingleInstance>(
      new SingleInstance(std::move(*lock), folder / kSocketName));
}

bool SingleInstance::RaiseRunning(const std::filesystem::path& folder) {
  // The socket needs an application object; a later start has none yet.
  std::optional<QCoreApplication> app;
  int argc = 1;
  char name[] = "solvanexus";
  char* argv[] = {name, nullptr};
  // An application object is made here only when none exists, and it ends when this function
  // returns.
  if (!QCoreApplication::instance()) app.emplace(argc, argv);
  QLocalSocket socket;
  socket.connectToServer(
      QString::fromStdString((folder / kSocketName).string()));
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kRaiseRequest);
  const bool sent = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return sent;
}

bool SingleInstance::Listen(std::function<void()> raise) {
  const QString name = QString::fromStdString(socket_.string());
  // A socket file left by a program that died; the lock says it is ours.
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  // Only the same user may connect.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) return false;
  QObject::connect(
      server_.get(), &QLocalServer::newConnection, server_.get(),
      [this, raise = std::move(raise)] {
        // Drains every pending connection per signal; each socket is deleted once it disconnects.
        while (QLocalSocket* client = server_->nextPendingConnection()) {
          QObject::connect(client, &QLocalSocket::disconnected, client,
                           &QObject::deleteLater);
          QObject::connect(client, &QLocalSocket::readyRead, client,
                           [client, raise] {
                             // peek leaves the bytes unread. Fewer than 10 bytes waits for another
                             // readyRead. Exactly 10 must match; 11 bytes means longer than the
                             // request, so it never matches. Either way the client is then
                             // aborted.
                             const QByteArray request = client->peek(11);
                             if (request.size() < kRaiseRequest.size()) {
                               return;
                             }
                             if (request == kRaiseRequest) raise();
                             client->abort();
                           });
        }
      });
  return true;
}

std::optional<std::filesystem::path> DefaultInstanceFolder() {
  // Used only when set and non-empty; otherwise the data-folder lookup reads the environment
  // itself.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    return std::filesystem::path(runtime) / "solvanexus";
  }
  return AppDataFolder([](const char* name) { return std::getenv(name); });
}

}  // namespace solvanexus
