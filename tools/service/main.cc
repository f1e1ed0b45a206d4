// solvanexus-service: the self-hostable club service. See UsageText() for
// the command line.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/random.h"
#include "service/service_options.h"
#include "service/service_server.h"
#include "service/sqlite_store.h"

namespace {

// One line from standard input without echo when it is a terminal.
std::string ReadPassword() {
  termios saved{};
  // Echo is turned off only when stdin is a terminal whose settings could be read; piped input is
  // read unchanged, and no prompt is shown for it.
  const bool terminal =
      isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::cerr << "Password: ";
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    // The saved settings go back after the line is read, so the terminal echoes again once the
    // program continues or exits.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << '\n';
  }
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace solvanexus::service;
  // Whatever the service writes (the database and its companions) is the
  // owner's alone.
  umask(077);
  // SIGINT and SIGTERM wait for sigwait below, whenever they come.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // The mask is set before the server starts any thread, so threads created later inherit it and
  // SIGINT or SIGTERM stay pending for the sigwait below instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a closed socket then fails with EPIPE instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  CommandLine command_line;
  try {
    command_line =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "solvanexus-service: " << error.what()
              << "\nTry 'solvanexus-service --help'.\n";
    // Exit status 2 means a bad command line; failures while running return 1 from the catch
    // below.
    return 2;
  }
  if (command_line.help) {
    std::cout << UsageText();
    return 0;
  }
  try {
    if (command_line.command == "add-account") {
      std::string password = ReadPassword();
      if (password.empty()) throw std::runtime_error("Empty password");
      const auto store = OpenServiceStore(command_line.options.database);
      store->AddAccount(command_line.username, command_line.club, password,
                        command_line.iterations);
      // The password is cleared once AddAccount has used it.
      solvanexus::Wipe(password);
      std::cout << "Account '" << command_line.username << "' of club '"
                << command_line.club << "' created.\n";
      return 0;
    }
    if (command_line.command == "init") {
      const ClubSetup setup = SetUpClub(command_line.setup);
      std::cout << ClubSetupText(command_line.setup, setup);
      return 0;
    }
    if (command_line.command == "migrate") {
      // The first seven characters of the --from value are dropped, and the rest is taken as the
      // path of the source database file.
      const std::filesystem::path from = command_line.from.substr(7);
      if (!std::filesystem::is_regular_file(from)) {
        throw std::runtime_error("No database file " + from.string());
      }
      // The whole source is read into memory first, then written to the --to store in one Import
      // call.
      const StoreContents contents = SqliteStore(from).Export();
      OpenServiceStore(command_line.to)->Import(contents);
      std::cout << "Copied " << contents.accounts.size() << " accounts, "
                << contents.tokens.size() << " tokens, "
                << contents.routes.size() << " routes and "
                << contents.devices.size() << " devices.\n";
      return 0;
    }
    ServiceServer server(command_line.options);
    server.Start();
    int received = 0;
    // The call blocks until SIGINT or SIGTERM arrives; because both are blocked, sigwait takes
    // them and Stop runs before the process returns.
    sigwait(&stop_signals, &received);
    server.Stop();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "solvanexus-service: " << error.what() << '\n';
    return 1;
  }
}
