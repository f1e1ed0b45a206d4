// The program's service self-test switches and the service program, each
// run as its own process on loopback.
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
#include <regex>

#include "platform/data_protection.h"
#include "platform/linux/x11_test_screen.h"
#include "platform/settings_file.h"
#include "service/sqlite_store.h"
#include "service/test_ca.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::TestCa;

// Starts `argv` with `env` and the search path and sanitizer options of
// this process; its standard input reads `input`, its standard error goes
// to `error_pipe` when given. Returns the process ID.
pid_t Spawn(const std::vector<std::string>& args, std::vector<std::string> env,
            const std::string& input, int* error_pipe = nullptr) {
  // Only these variables are carried over from this process, so the child sees `env` plus what it
  // needs to find programs and keep sanitizer settings.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                           "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + value);
    }
  }
  // `in` always feeds the child's standard input; `err` is created only when the caller asks for
  // standard error, so every later use of it sits behind the same null check.
  int in[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  if (error_pipe != nullptr) {
    EXPECT_EQ(pipe(err), 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the read end becomes descriptor 0 and the write end is closed, so the child sees
  // end of input once the parent closes its own copy.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  if (error_pipe != nullptr) {
    // The child's write end becomes descriptor 2, and the child drops the read end it would
    // otherwise inherit.
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
  }
  // posix_spawn takes null-terminated arrays of char pointers; these point into `args` and `env`,
  // which outlive the call.
  std::vector<char*> argv, envp;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& item : env)
    envp.push_back(const_cast<char*>(item.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()),
      0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // The whole input is written in one call, and closing the write end right after marks end of
  // input for the child.
  EXPECT_EQ(write(in[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  close(in[1]);
  // The parent closes its write end so that reading `*error_pipe` reaches end of file when the
  // child exits.
  if (error_pipe != nullptr) {
    close(err[1]);
    *error_pipe = err[0];
  }
  return pid;
}

// Blocks until `pid` ends and returns its exit code, or -1 when it ended another way, such as by a
// signal.
int Wait(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServiceSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto issued = ca_.Issue("service", {"127.0.0.1"});
    int error = -1;
    service_ =
        Spawn({SX_SERVICE_PROGRAM, "--listen", "127.0.0.1:0", "--db",
               (folder_.path() / "service.db").string(), "--cert",
               issued.certificate.string(), "--key", issued.key.string()},
              {}, "", &error);
    service_log_ = fdopen(error, "r");
    char line[512];
    while (port_ == 0 && std::fgets(line, sizeof line, service_log_)) {
      const char* at = std::strstr(line, "listening on 127.0.0.1:");
      if (at != nullptr) port_ = std::atoi(at + 23);
    }
    ASSERT_GT(port_, 0);
  }

  void TearDown() override { StopService(); }

  // The service's log up to its end.
  std::string StopService() {
    // service_ is reset to 0 below, so a test that stops the service early turns the TearDown call
    // into a no-op.
    if (service_ <= 0) return "";
    kill(service_, SIGTERM);
    // SIGTERM must give exit code 0. The remaining log is then read to end of file, which comes
    // once the service has exited.
    EXPECT_EQ(Wait(service_), 0);
    service_ = 0;
    std::string rest;
    char line[512];
    while (std::fgets(line, sizeof line, service_log_)) rest += line;
    std::fclose(service_log_);
    return rest;
  }

  // Runs the program with `mode` and returns its exit code; the report
  // goes to `report_`.
  int RunProgram(const std::string& mode) {
    // HOME and the XDG folders point into the temp folder, so the program's settings, data and
    // logs land there; the SOLVANEXUS_SERVICE variables aim it at this fixture's service and CA.
    const std::string root = folder_.path().string();
    return Wait(Spawn(
        {SX_PROGRAM_PATH, mode, report_.string()},
        {"HOME=" + root, "XDG_CONFIG_HOME=" + root + "/config",
         "XDG_DATA_HOME=" + root + "/data", "SOLVANEXUS_SERVICE_HOST=127.0.0.1",
         "SOLVANEXUS_SERVICE_PORT=" + std::to_string(port_),
         "SOLVANEXUS_SERVICE_CA=" + ca_.root_file().string()},
        ""));
  }

  std::string Report() const { return ReadFileBytes(report_); }

  // The log files the program wrote, joined.
  std::string ProgramLog() const {
    std::string text;
    std::error_code error;
    // The error_code overload makes a missing data folder yield an empty string instead of
    // throwing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             folder_.path() / "data", error)) {
      if (entry.path().extension() == ".log")
        text += ReadFileBytes(entry.path());
    }
    return text;
  }

  // folder_ is declared first because ca_ and report_ are built from its path, and members are
  // initialized in declaration order.
  TempDir folder_;
  TestCa ca_{folder_.path(), "root"};
  std::filesystem::path report_ = folder_.path() / "report.json";
  pid_t service_ = 0;
  FILE* service_log_ = nullptr;
  int port_ = 0;
};

TEST_F(ServiceSwitchesTest, AccountApiTestPasses) {
  EXPECT_EQ(RunProgram("--account-api-test"), 0);
  EXPECT_EQ(Report(),
            "{\"ok\":true,\"https_verified\":true,"
            "\"invalid_credentials_rejected\":true}");
}

TEST_F(ServiceSwitchesTest, PublicApiTestKeepsItsIdentity) {
  ASSERT_EQ(RunProgram("--public-api-test"), 0);
  const std::string first = Report();
  EXPECT_THAT(first, MatchesRegex("\\{\"ok\":true,\"id\":\"G[0-9A-F]{11}\","
                                  "\"no_account\":true\\}"));
  // The second run is a separate process, so an equal report shows the identity was stored between
  // runs.
  ASSERT_EQ(RunProgram("--public-api-test"), 0);
  EXPECT_EQ(Report(), first);  // A new process, the same ID.

  // The secret is sealed in the settings file and appears in no log.
  const SettingsFile settings(folder_.path() / "config" / "Solvanexus" /
                              "settings-v1.txt");
  const std::string settings_text = ReadFileBytes(settings.path());
  // The secret's entry is expected to come first in the settings file: everything before the first
  // '=' is taken as its name.
  const size_t name_end = settings_text.find('=');
  ASSERT_NE(name_end, std::string::npos);
  const std::string name = settings_text.substr(0, name_end);
  EXPECT_THAT(name, MatchesRegex("PublicIdentity/[0-9a-f]{64}/Secret"));
  std::vector<std::unique_ptr<UserKeyStore>> stores;
  stores.push_back(MakeKeyFileStore(folder_.path() / "config" / "Solvanexus"));
  const DataProtector protector(std::move(stores));
  // Unsealing with a key-file store in the same config folder gives the plain 64-character secret.
  // It must not appear verbatim in the settings text or in any log.
  const std::string secret = protector.Unprotect(*settings.Get(name));
  ASSERT_EQ(secret.size(), 64u);
  EXPECT_THAT(settings_text, Not(HasSubstr(secret)));
  EXPECT_THAT(ProgramLog(), Not(HasSubstr(secret)));
  // Stopping the service is what yields its full log. The heartbeat line shows the program did
  // reach it.
  const std::string service_log = StopService();
  EXPECT_THAT(service_log, HasSubstr("/accounts/client/public-heartbeat/ 200"));
  EXPECT_THAT(service_log, Not(HasSubstr(secret)));
}

TEST_F(ServiceSwitchesTest, DamagedSecretIsReportedNotReplaced) {
  ASSERT_EQ(RunProgram("--public-api-test"), 0);
  const auto path =
      folder_.path() / "config" / "Solvanexus" / "settings-v1.txt";
  std::string text = ReadFileBytes(path);
  // Changes the third character from the end: '0' becomes '1' and anything else becomes '0', so
  // the text differs by exactly one character.
  text[text.size() - 3] = text[text.size() - 3] == '0' ? '1' : '0';
  testing::WriteFileBytes(path, text);
  EXPECT_EQ(RunProgram("--public-api-test"), 1);
  EXPECT_EQ(Report(), "{\"ok\":false}");
  // The damaged file must stay exactly as written, not be replaced with a fresh identity.
  EXPECT_EQ(ReadFileBytes(path), text);
  EXPECT_THAT(
      ProgramLog(),
      HasSubstr("Public API test failed: Account HTTPS request failed"));
}

TEST_F(ServiceSwitchesTest, UnreachableServiceFailsBothSwitches) {
  // With the service stopped, nothing listens on port_, so both switches must exit with 1.
  StopService();
  EXPECT_EQ(RunProgram("--public-api-test"), 1);
  EXPECT_EQ(Report(), "{\"ok\":false}");
  EXPECT_EQ(RunProgram("--account-api-test"), 1);
  EXPECT_EQ(Report(),
            "{\"ok\":false,\"error\":\"Account HTTPS request failed\"}");
}

// The window switches run on a private X server with a session bus of its
// own, against the service and a loopback relay.
class WindowSwitchesTest : public ServiceSwitchesTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so the service and port_ exist before the relay starts.
    ServiceSwitchesTest::SetUp();
    int error = -1;
    relay_ =
        Spawn({SX_RELAY_PROGRAM, "--listen", "127.0.0.1:0"}, {}, "", &error);
    relay_log_ = fdopen(error, "r");
    char line[512];
    while (relay_port_ == 0 && std::fgets(line, sizeof line, relay_log_)) {
      const char* at = std::strstr(line, "listening on 127.0.0.1:");
      if (at != nullptr) relay_port_ = std::atoi(at + 23);
    }
    ASSERT_GT(relay_port_, 0);
  }
  void TearDown() override {
    // The relay is stopped before the base TearDown stops the service; its exit code is not
    // checked.
    kill(relay_, SIGTERM);
    Wait(relay_);
    std::fclose(relay_log_);
    ServiceSwitchesTest::TearDown();
  }

  // Like RunProgram, plus the private display, session bus and runtime folder a window needs, and
  // the relay's address and port.
  int RunWindowMode(const std::string& mode) {
    const std::string root = folder_.path().string();
    return Wait(
        Spawn({SX_PROGRAM_PATH, mode, report_.string()},
              {"HOME=" + root, "XDG_CONFIG_HOME=" + root + "/config",
               "XDG_DATA_HOME=" + root + "/data",
               "XDG_RUNTIME_DIR=" + root + "/run", "DISPLAY=" + screen_.name(),
               "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
               "SOLVANEXUS_SERVICE_HOST=127.0.0.1",
               "SOLVANEXUS_SERVICE_PORT=" + std::to_string(port_),
               "SOLVANEXUS_SERVICE_CA=" + ca_.root_file().string(),
               "SOLVANEXUS_RELAY_ADDRESS=127.0.0.1",
               "SOLVANEXUS_RELAY_PORT=" + std::to_string(relay_port_)},
              ""));
  }

  testing::X11TestScreen screen_{1024, 768};
  testing::SessionBus bus_;
  pid_t relay_ = 0;
  FILE* relay_log_ = nullptr;
  int relay_port_ = 0;
};

TEST_F(WindowSwitchesTest, RegistrationShowsTheInternetId) {
  EXPECT_EQ(RunWindowMode("--registration-ui-test"), 0);
  EXPECT_EQ(Report(), "{\"ok\":true,\"id_displayed\":true}");
  EXPECT_THAT(ProgramLog(),
              ::testing::ContainsRegex("Internet ID [0-9A-F]{12}"));
}

TEST_F(WindowSwitchesTest, RegistrationWithoutRelayFails) {
  kill(relay_, SIGTERM);
  Wait(relay_);
  // The relay is replaced by a process that exits at once, so relay_port_ now names a closed port
  // while TearDown still has a process to signal and reap.
  relay_ = Spawn({"/bin/true"}, {}, "");
  EXPECT_EQ(RunWindowMode("--registration-ui-test"), 1);
  EXPECT_EQ(Report(), "{\"ok\":false,\"id_displayed\":false}");
}

TEST_F(WindowSwitchesTest, ProfileTestKeepsTheUsersHistory) {
  EXPECT_EQ(RunWindowMode("--profile-test"), 0);
  EXPECT_EQ(Report(),
            "{\"ok\":true,\"synthetic_only\":true,\"locked_mode\":true,"
            "\"isolated_history\":true}");
  EXPECT_FALSE(
      std::filesystem::exists(folder_.path() / "data" / "Solvanexus-Support"));
}

TEST(ServiceProgramTest, AddAccountReadsThePasswordFromStandardInput) {
  TempDir folder;
  const std::string db = (folder.path() / "club.db").string();
  // The password comes from standard input. The check for "s3cret pass" below shows the trailing
  // newline is dropped, and the failing check for "s3cret" shows the space is kept.
  EXPECT_EQ(
      Wait(Spawn({SX_SERVICE_PROGRAM, "add-account", "--db", db, "--username",
                  "owner", "--club", "Клуб", "--iterations", "1000"},
                 {}, "s3cret pass\n")),
      0);
  // Adding the same username again exits with 1, and an unknown switch exits with 2.
  EXPECT_EQ(Wait(Spawn({SX_SERVICE_PROGRAM, "add-account", "--db", db,
                        "--username", "owner", "--club", "Other"},
                       {}, "x\n")),
            1);
  EXPECT_EQ(Wait(Spawn({SX_SERVICE_PROGRAM, "--bogus"}, {}, "")), 2);
  service::SqliteStore store(db);
  const auto account = store.CheckPassword("owner", "s3cret pass");
  ASSERT_TRUE(account);
  // The Cyrillic club name must come back byte for byte.
  EXPECT_EQ(account->club, "Клуб");
  EXPECT_FALSE(store.CheckPassword("owner", "s3cret"));
}

}  // namespace
}  // namespace solvanexus
