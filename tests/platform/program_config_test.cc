// solvanexus.conf and the SOLVANEXUS_* variables: layering, validation and
// the log lines of what is refused.
#include "platform/program_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace solvanexus {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The three inputs of one Read call: the text of the machine file, the text of the user file, and
// a fake environment.
struct Layers {
  std::string machine;  // File text; empty: no file.
  std::string user;
  // Stands in for getenv. A name that is absent is unset, while a name present with an empty value
  // is set to empty.
  std::map<std::string, std::string> environment;
};

// The merged configuration, plus every refusal line in the order it was logged.
struct Outcome {
  ProgramConfig config;
  std::vector<std::string> log;
};

class ProgramConfigTest : public ::testing::Test {
 protected:
  // Both files are removed first, because the fixture's temporary directory is shared by every
  // case of a looping test. The files are read first and the environment is layered on top. Both
  // steps write refusals to the same log, so file lines come before variable lines. The getenv
  // lambda returns pointers into `layers`, which stays alive for the whole call.
  Outcome Read(const Layers& layers) {
    ConfigSources sources{temp_.path() / "etc.conf",
                          temp_.path() / "user.conf"};
    std::filesystem::remove(sources.machine_file);
    std::filesystem::remove(sources.user_file);
    if (!layers.machine.empty()) {
      testing::WriteFileBytes(sources.machine_file, layers.machine);
    }
    if (!layers.user.empty()) {
      testing::WriteFileBytes(sources.user_file, layers.user);
    }
    Outcome outcome;
    const auto log = [&](std::string_view line) {
      outcome.log.emplace_back(line);
    };
    const auto getenv = [&](const char* name) -> const char* {
      const auto found = layers.environment.find(name);
      return found == layers.environment.end() ? nullptr
                                               : found->second.c_str();
    };
    outcome.config = WithEnvironment(ReadFileConfig(sources, log), getenv, log);
    return outcome;
  }

  // The path string that both log lines and a value's `where` field use for a file in the
  // temporary directory.
  std::string Where(const char* name) const {
    return (temp_.path() / name).string();
  }

  testing::TempDir temp_;
};

// Each case is a one-line machine file. Whitespace around the key and value, tabs and a trailing
// \r are trimmed, spaces inside a value are kept, and default_mode is normalised to "LAN" or
// "Internet" whatever its case.
TEST_F(ProgramConfigTest, EachKeyIsReadFromTheFileAndNormalised) {
  struct Case {
    const char* line;
    ConfigKey key;
    const char* value;
  };
  const Case cases[] = {
      {"relay_address = 203.0.113.7", ConfigKey::kRelayAddress, "203.0.113.7"},
      {"relay_port=6000", ConfigKey::kRelayPort, "6000"},
      {"  service_host\t=  club.example.net  ", ConfigKey::kServiceHost,
       "club.example.net"},
      {"service_host = 10.0.0.2", ConfigKey::kServiceHost, "10.0.0.2"},
      {"service_port = 8443\r", ConfigKey::kServicePort, "8443"},
      {"service_ca = /etc/solvanexus/club ca.pem", ConfigKey::kServiceCa,
       "/etc/solvanexus/club ca.pem"},
      {"default_mode = lan", ConfigKey::kDefaultMode, "LAN"},
      {"default_mode = INTERNET", ConfigKey::kDefaultMode, "Internet"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Read({std::string(c.line) + "\n", "", {}});
    ASSERT_TRUE(outcome.config.Get(c.key).has_value()) << c.line;
    EXPECT_EQ(outcome.config.Get(c.key)->value, c.value) << c.line;
    EXPECT_EQ(outcome.config.Get(c.key)->origin, ConfigOrigin::kMachineFile);
    EXPECT_EQ(outcome.config.Get(c.key)->where, Where("etc.conf"));
    EXPECT_THAT(outcome.log, IsEmpty()) << c.line;
  }
}

TEST_F(ProgramConfigTest, BadLinesAreLoggedAndLeaveTheLowerLayer) {
  struct Case {
    const char* line;
    const char* log;
  };
  const Case cases[] = {
      {"relay_address = relay.example",
       "relay_address \"relay.example\" is "
       "not an IPv4 address; the default "
       "stays"},
      {"relay_address = 256.1.1.1",
       "relay_address \"256.1.1.1\" is not an "
       "IPv4 address; the default stays"},
      {"relay_address = 1.2.3",
       "relay_address \"1.2.3\" is not an IPv4 "
       "address; the default stays"},
      {"relay_port = 70000",
       "relay_port \"70000\" is not a port (1-65535); "
       "the default stays"},
      {"relay_port = 0",
       "relay_port \"0\" is not a port (1-65535); the "
       "default stays"},
      {"service_port = 44x",
       "service_port \"44x\" is not a port (1-65535); "
       "the default stays"},
      {"service_host = bad_host!",
       "service_host \"bad_host!\" is not a host "
       "name; the default stays"},
      {"service_host =",
       "service_host \"\" is not a host name; the default "
       "stays"},
      {"service_ca = ca.pem",
       "service_ca \"ca.pem\" is not an absolute file "
       "path; the default stays"},
      {"default_mode = both",
       "default_mode \"both\" is not LAN or Internet; "
       "the default stays"},
      {"relay = 1.2.3.4", "unknown key \"relay\"; ignored"},
      {"relay_address 1.2.3.4", "not a key = value line; ignored"},
      {"service_host = a\x1b[31mb",
       "service_host \"a?[31mb\" is not a host "
       "name; the default stays"},
  };
  for (const Case& c : cases) {
    // The user file's refused line leaves the machine file's value.
    const Outcome outcome =
        Read({"relay_address = 192.0.2.1\nrelay_port = 1\nservice_host = "
              "a.example\nservice_port = 2\nservice_ca = /m.pem\n"
              "default_mode = Internet\n",
              std::string("# club settings\n\n") + c.line + "\n",
              {}});
    EXPECT_THAT(outcome.log,
                ElementsAre("Configuration: " + Where("user.conf") +
                            " line 3: " + c.log))
        << c.line;
    // Every key must still come from the machine file, so a refused user line neither clears nor
    // replaces the value below it.
    for (std::size_t i = 0; i < kConfigKeyCount; ++i) {
      const auto& value = outcome.config.values[i];
      ASSERT_TRUE(value.has_value()) << c.line;
      EXPECT_EQ(value->origin, ConfigOrigin::kMachineFile) << c.line;
    }
  }
}

// relay_address is set in all three layers and the environment wins. relay_port comes only from
// the machine file. service_host appears twice in the user file and the later line wins.
// SOLVANEXUS_SERVICE_PORT is refused and logged under the variable's name, so 8443 stays. An empty
// SOLVANEXUS_SERVICE_CA counts as unset, with no log line.
TEST_F(ProgramConfigTest, UserFileWinsOverMachineFileAndEnvironmentOverBoth) {
  const Outcome outcome =
      Read({"relay_address = 192.0.2.1\nrelay_port = 7000\nservice_host = "
            "machine.example\nservice_port = 8443\n",
            "relay_address = 192.0.2.2\nservice_host = user.example\n"
            "service_host = later.example\n",
            {{"SOLVANEXUS_RELAY_ADDRESS", "192.0.2.3"},
             {"SOLVANEXUS_SERVICE_PORT", "bad"},
             {"SOLVANEXUS_SERVICE_CA", ""}}});
  const ProgramConfig& config = outcome.config;
  EXPECT_EQ(config.Get(ConfigKey::kRelayAddress)->value, "192.0.2.3");
  EXPECT_EQ(config.Get(ConfigKey::kRelayAddress)->origin,
            ConfigOrigin::kEnvironment);
  EXPECT_EQ(DescribeConfigOrigin(*config.Get(ConfigKey::kRelayAddress)),
            "переменная SOLVANEXUS_RELAY_ADDRESS");
  EXPECT_EQ(config.Get(ConfigKey::kRelayPort)->value, "7000");
  EXPECT_EQ(DescribeConfigOrigin(*config.Get(ConfigKey::kRelayPort)),
            "файл " + Where("etc.conf"));
  EXPECT_EQ(config.Get(ConfigKey::kServiceHost)->value, "later.example");
  EXPECT_EQ(config.Get(ConfigKey::kServiceHost)->origin,
            ConfigOrigin::kUserFile);
  EXPECT_EQ(config.Get(ConfigKey::kServicePort)->value, "8443");
  EXPECT_FALSE(config.Get(ConfigKey::kServiceCa).has_value());
  EXPECT_FALSE(config.Get(ConfigKey::kDefaultMode).has_value());
  // default_mode is set nowhere, so ConfigOr supplies the build default, and its origin has its
  // own description.
  const ConfigValue mode = ConfigOr(config, ConfigKey::kDefaultMode, "LAN");
  EXPECT_EQ(mode.value, "LAN");
  EXPECT_EQ(DescribeConfigOrigin(mode), "настройка сборки");
  EXPECT_THAT(outcome.log,
              ElementsAre("Configuration: SOLVANEXUS_SERVICE_PORT: "
                          "service_port \"bad\" is not a port (1-65535); the "
                          "default stays"));
}

TEST_F(ProgramConfigTest, MissingFilesAreSilentOversizedOnesRefused) {
  EXPECT_THAT(Read({}).log, IsEmpty());
  // The file is 15 bytes of a valid line plus 65536 '#' bytes, which is over 64 KiB. The whole
  // file is refused, including its valid first line.
  const Outcome big =
      Read({"relay_port = 5\n" + std::string(64 * 1024, '#'), "", {}});
  EXPECT_FALSE(big.config.Get(ConfigKey::kRelayPort).has_value());
  EXPECT_THAT(big.log, ElementsAre("Configuration: " + Where("etc.conf") +
                                   " is larger than 64 KiB; ignored"));
}

TEST_F(ProgramConfigTest, DefaultSourcesHonourTheOverrideAndXdg) {
  const std::map<std::string, std::string> with_override{
      {"SOLVANEXUS_MACHINE_CONFIG", "/tmp/x.conf"},
      {"XDG_CONFIG_HOME", "/home/u/cfg"}};
  const auto from = [](const std::map<std::string, std::string>& variables) {
    return DefaultConfigSources([&](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
  };
  // SOLVANEXUS_MACHINE_CONFIG replaces the machine path, and XDG_CONFIG_HOME becomes the base of
  // the user file.
  EXPECT_EQ(from(with_override).machine_file, "/tmp/x.conf");
  EXPECT_EQ(from(with_override).user_file,
            "/home/u/cfg/Solvanexus/solvanexus.conf");
  // Without XDG_CONFIG_HOME the user file falls back to HOME/.config. With neither variable set,
  // the user path is empty.
  const ConfigSources plain = from({{"HOME", "/home/u"}});
  EXPECT_EQ(plain.machine_file, "/etc/solvanexus/solvanexus.conf");
  EXPECT_EQ(plain.user_file, "/home/u/.config/Solvanexus/solvanexus.conf");
  EXPECT_TRUE(from({}).user_file.empty());
}

}  // namespace
}  // namespace solvanexus
