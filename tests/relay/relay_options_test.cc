/*
 * Checks the relay's command-line parsing and the built program run as a child process.
 * ParseCommandLine is called directly for a full set of options, for the defaults and for
 * arguments it must reject with std::invalid_argument. The program tests start SX_RELAY_PROGRAM,
 * find its port in the "listening on" line on stderr, and check exit statuses and messages for
 * help, an unknown option, a port already in use and a stop by signal.
 */
#include "relay/relay_options.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "relay_test_util.h"
#include "support/subprocess.h"

namespace solvanexus::relay {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(RelayOptionsTest, ParsesEveryOption) {
  // Port 0 asks the system for a free port, and --pipe-kib counts KiB, so 64 becomes 64 << 10 =
  // 65536 bytes of pipe_size.
  const CommandLine parsed = ParseCommandLine(
      {"--listen", "127.0.0.1:0", "--line-seconds", "3", "--wait-seconds", "60",
       "--max-connections", "100", "--max-per-address", "10",
       "--max-waiting-per-address", "5", "--pipe-kib", "64", "--threads", "2"});
  EXPECT_FALSE(parsed.help);
  EXPECT_EQ(parsed.options.address, "127.0.0.1");
  EXPECT_EQ(parsed.options.port, 0);
  EXPECT_EQ(parsed.options.line_limit, 3s);
  EXPECT_EQ(parsed.options.wait_limit, 60s);
  EXPECT_EQ(parsed.options.max_connections, 100u);
  EXPECT_EQ(parsed.options.max_connections_per_address, 10u);
  EXPECT_EQ(parsed.options.max_waiting_per_address, 5u);
  EXPECT_EQ(parsed.options.pipe_size, 64u << 10);
  EXPECT_EQ(parsed.options.max_threads, 2u);

  const CommandLine defaults = ParseCommandLine({});
  EXPECT_EQ(defaults.options.address, "0.0.0.0");
  EXPECT_EQ(defaults.options.port, 51445);
  EXPECT_EQ(defaults.options.line_limit, 8s);
  EXPECT_EQ(defaults.options.wait_limit, 600s);
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

TEST(RelayOptionsTest, RejectsBadArguments) {
  // Each case breaks one rule: a missing value, a host name or IPv6 address, no port or port
  // 65536, a zero, negative or suffixed number, an empty number, pipe sizes of 3 and 2048 KiB,
  // zero threads, or an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"--listen"},
      {"--listen", "localhost:51445"},
      {"--listen", "0.0.0.0"},
      {"--listen", "0.0.0.0:65536"},
      {"--listen", "[::]:51445"},
      {"--line-seconds", "0"},
      {"--wait-seconds", "-1"},
      {"--wait-seconds", "10s"},
      {"--max-connections", ""},
      {"--pipe-kib", "3"},
      {"--pipe-kib", "2048"},
      {"--threads", "0"},
      {"--verbose"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_THROW(ParseCommandLine(args), std::invalid_argument);
  }
}

// The program as a club would run it: it announces its port, serves, and on
// SIGINT or SIGTERM closes every connection and exits with 0.
TEST(RelayProgramTest, StopsCleanlyOnSignals) {
  for (int stop_signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop_signal);
    int err[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 action still hands the child the write
    // end as its stderr.
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const char* argv[] = {SX_RELAY_PROGRAM, "--listen", "127.0.0.1:0", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SX_RELAY_PROGRAM, &actions, nullptr,
                          const_cast<char* const*>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's copy of the write end lets fgets reach end of file once the child
    // exits, instead of blocking forever.
    close(err[1]);
    FILE* log = fdopen(err[0], "r");

    char line[256];
    int port = 0;
    while (port == 0 && std::fgets(line, sizeof line, log) != nullptr) {
      const char* at = std::strstr(line, "listening on 127.0.0.1:");
      // Adding 23 skips the length of the searched prefix, so atoi starts at the first port digit.
      if (at != nullptr) port = std::atoi(at + 23);
    }
    ASSERT_GT(port, 0);
    testing::WaitingHost host =
        testing::RegisterTestHost(static_cast<std::uint16_t>(port));
    EXPECT_FALSE(host.id.empty());

    // The registered Host's connection is the only one open, hence "closing 1 connections" in the
    // stop message.
    kill(pid, stop_signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(host.socket.ClosedByPeer());
    std::string rest;
    while (std::fgets(line, sizeof line, log) != nullptr) rest += line;
    std::fclose(log);
    EXPECT_THAT(rest, HasSubstr("stopping: closing 1 connections"));
    EXPECT_THAT(rest, HasSubstr("stopped"));
  }
}

TEST(RelayProgramTest, HelpBadOptionsAndAPortInUse) {
  using testing::RunProgram;
  const testing::ProgramRun help = RunProgram(SX_RELAY_PROGRAM, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, UsageText());

  const testing::ProgramRun bad = RunProgram(SX_RELAY_PROGRAM, {"--bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("Try 'solvanexus-relay --help'."));

  testing::RelayRunner running;
  const std::string where = "127.0.0.1:" + std::to_string(running.port());
  const testing::ProgramRun taken =
      RunProgram(SX_RELAY_PROGRAM, {"--listen", where});
  EXPECT_EQ(taken.status, 1);
  // A low descriptor limit may add a warning line first.
  EXPECT_THAT(taken.err, HasSubstr("solvanexus-relay: cannot listen on " +
                                   where + ": Address already in use\n"));
}

}  // namespace
}  // namespace solvanexus::relay
