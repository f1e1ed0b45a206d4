/*
 * Starts a private dbus-daemon for tests and points this process's DBUS_SESSION_BUS_ADDRESS at it.
 * The constructor spawns the daemon, reads the address it prints into a pipe, saves the previous
 * value and sets the new one. The destructor restores that value, or removes the variable, then
 * stops and reaps the daemon.
 */
#include "support/session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace solvanexus::testing {

SessionBus::SessionBus() {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the daemon; the file action's dup2 to descriptor 3 makes
  // a copy without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The daemon writes its address to the pipe once it listens; the write
  // end reaches it as descriptor 3.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  std::vector<std::string> args = {
      "dbus-daemon", "--config-file=" SX_SESSION_BUS_CONFIG, "--nofork",
      "--nopidfile", "--print-address=3"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawnp looks dbus-daemon up on PATH.
  const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr,
                                   argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing our write end lets read see end-of-file if the daemon exits without printing, instead
  // of waiting forever.
  close(fds[1]);
  if (spawned != 0) pid_ = -1;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
  // An empty address means the spawn failed or the daemon closed the pipe before printing; a
  // spawned child is stopped and reaped before throwing.
  if (address_.empty()) {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("dbus-daemon did not start");
  }
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    old_address_ = old;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() {
  if (old_address_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // A constructed object always has a spawned pid_, because the constructor throws unless an
  // address was read, which needs pid_ > 0.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace solvanexus::testing
