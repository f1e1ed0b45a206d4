// solvanexus-relay: the relay server that pairs a Host and a Viewer over the
// Internet. See UsageText() for the command line.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "relay/relay_options.h"
#include "relay/relay_server.h"

namespace {

solvanexus::relay::RelayServer* g_server = nullptr;

void OnStopSignal(int) { g_server->Stop(); }

// Raises the soft descriptor limit towards what `max_connections` can use:
// one socket per connection and a pipe (two descriptors) per paired one.
void RaiseDescriptorLimit(std::size_t max_connections) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(max_connections) * 3 + 64;
  const rlim_t soft = limit.rlim_max == RLIM_INFINITY
                          ? wanted
                          : std::min<rlim_t>(wanted, limit.rlim_max);
  if (soft > limit.rlim_cur) {
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
    std::cerr << "warning: the descriptor limit " << limit.rlim_cur
              << " is below the " << wanted << " that --max-connections "
              << max_connections << " may need\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace solvanexus::relay;
  CommandLine command_line;
  try {
    command_line =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "solvanexus-relay: " << error.what()
              << "\nTry 'solvanexus-relay --help'.\n";
    return 2;
  }
  if (command_line.help) {
    std::cout << UsageText();
    return 0;
  }
  RaiseDescriptorLimit(command_line.options.max_connections);
  try {
    RelayServer server(command_line.options);
    server.Start();
    g_server = &server;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    server.Run();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_server = nullptr;
  } catch (const std::runtime_error& error) {
    std::cerr << "solvanexus-relay: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
