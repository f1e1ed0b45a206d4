// solvanexus-service init: the files it makes, a service serving with them
// that the program's client trusts through ca.pem alone, and what it
// refuses.
#include "service/club_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "service/account_api.h"
#include "service/service_options.h"
#include "service/service_server.h"
#include "service/service_test_util.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace solvanexus::service {
namespace {

using ::testing::HasSubstr;

// Returns nullptr when the file cannot be opened or holds no PEM certificate. The caller frees the
// result with X509_free.
X509* ReadCertificate(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  return cert;
}

// Keeps only the permission bits, so 0100600 becomes 0600.
unsigned Mode(const std::filesystem::path& path) {
  return testing::ModeOf(path) & 0777;
}

TEST(ClubSetupTest, MakesACaACertificateForTheNamesAndADatabase) {
  testing::TempDir temp;
  const ClubSetupOptions options{temp.path() / "club", "club.example",
                                 "127.0.0.1"};
  const ClubSetup setup = SetUpClub(options);
  EXPECT_EQ(Mode(setup.ca_file), 0644u);
  EXPECT_EQ(Mode(setup.certificate), 0644u);
  // The private key is readable only by its owner; the certificate and CA file are world-readable.
  EXPECT_EQ(Mode(setup.key), 0600u);
  EXPECT_TRUE(std::filesystem::exists(setup.database));
  // The authority's key is not among the files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(options.folder),
                          std::filesystem::directory_iterator()),
            4);

  X509* ca = ReadCertificate(setup.ca_file);
  X509* cert = ReadCertificate(setup.certificate);
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_check_ca(ca), 1);
  // A path length of 0 lets this CA sign end-entity certificates but no further CAs.
  EXPECT_EQ(X509_get_pathlen(ca), 0);
  EXPECT_EQ(X509_check_ca(cert), 0);
  // Both the host name and the IP address from the options must be in the certificate, and no
  // other name matches.
  EXPECT_EQ(X509_check_host(cert, "club.example", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
  EXPECT_NE(X509_check_host(cert, "other.example", 0, 0, nullptr), 1);
  // get0 does not transfer ownership, so the key is not freed separately.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  char group[32] = {};
  EXPECT_EQ(EVP_PKEY_get_group_name(key, group, sizeof(group), nullptr), 1);
  EXPECT_STREQ(group, "prime256v1");
  // Checks that the CA's key signed the service certificate, which is what lets ca.pem alone
  // verify it.
  EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(ca)), 1);
  X509_free(cert);
  X509_free(ca);

  const std::string text = ClubSetupText(options, setup);
  EXPECT_THAT(text, HasSubstr("\nservice_host = club.example\n"
                              "service_ca = /etc/solvanexus/club-ca.pem\n"));
  EXPECT_THAT(text, HasSubstr("\nrelay_address = 127.0.0.1\n"));
  // The text includes the path of the generated CA file, next to the config lines that use it.
  EXPECT_THAT(text, HasSubstr(setup.ca_file.string()));
}

// The program's own client, trusting only ca.pem, signs in to a service
// serving init's certificate; the name is checked.
TEST(ClubSetupTest, TheProgramTrustsTheServiceThroughTheCaFile) {
  testing::TempDir temp;
  const ClubSetup setup =
      SetUpClub({temp.path() / "club", "localhost", "127.0.0.1"});
  ServiceOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.database = setup.database;
  options.certificate = setup.certificate;
  options.key = setup.key;
  options.log = [](std::string_view) {};
  ServiceServer server(options);
  // The account must exist in the store before Start, because the login calls below sign in as it.
  server.store().AddAccount("owner", "club", "secret", 1000);
  server.Start();
  const std::string login =
      testing::Form({{"username", "owner"}, {"password", "secret"}});
  // The certificate covers both the address and the name, so the client's name check passes either
  // way.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const AccountResponse answer = CallAccountApi(
        {host, server.port(), setup.ca_file.string()}, "login", login, "");
    EXPECT_EQ(answer.status, 200) << host;
  }
  // Another club's init makes another authority, which this one's
  // certificate does not chain to.
  const ClubSetup other =
      SetUpClub({temp.path() / "other", "localhost", "127.0.0.1"});
  // A CA from a second init is valid but unrelated, so verification fails with the client's
  // generic error.
  EXPECT_EQ(testing::ErrorOf([&] {
              CallAccountApi(
                  {"127.0.0.1", server.port(), other.ca_file.string()}, "login",
                  login, "");
            }),
            "Account HTTPS request failed");
  server.Stop();
}

TEST(ClubSetupTest, RefusesBadNamesAndExistingFiles) {
  testing::TempDir temp;
  struct Case {
    const char* host;
    const char* address;
    const char* error;
  };
  // An empty address is not refused; the existing-file case below passes one.
  const Case cases[] = {
      {"", "", "Bad host name"},
      {"club example", "", "Bad host name"},
      {"-club", "", "Bad host name"},
      {"club..example", "", "Bad host name"},
      {"club.example", "10.0.0", "Bad IPv4 address"},
      {"club.example", "::1", "Bad IPv4 address"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::ErrorOf([&] {
                SetUpClub({temp.path() / "bad", c.host, c.address});
              }),
              c.error)
        << c.host << " " << c.address;
  }
  // Failed validation creates no folder, so names are checked before anything is written.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "bad"));

  const auto folder = temp.path() / "club";
  std::filesystem::create_directories(folder);
  testing::WriteFileBytes(folder / "service.key", "kept");
  EXPECT_EQ(testing::ErrorOf([&] {
              SetUpClub({folder, "club.example", ""});
            }),
            (folder / "service.key").string() + " already exists");
  EXPECT_EQ(testing::ReadFileBytes(folder / "service.key"), "kept");
  // The existing-file check happens before any output is written, so no ca.pem is left behind
  // half-done.
  EXPECT_FALSE(std::filesystem::exists(folder / "ca.pem"));
}

TEST(ClubSetupTest, CommandLine) {
  const CommandLine line =
      ParseCommandLine({"init", "--dir", "/srv/club", "--name", "club.example",
                        "--ip", "203.0.113.5"});
  EXPECT_EQ(line.command, "init");
  EXPECT_EQ(line.setup.folder, "/srv/club");
  EXPECT_EQ(line.setup.host, "club.example");
  EXPECT_EQ(line.setup.address, "203.0.113.5");
  // The refused cases are: no --name, no --dir, the unknown option --cert, and no command word at
  // all.
  const std::vector<std::vector<std::string>> refused = {
      {"init", "--dir", "/srv/club"},
      {"init", "--name", "club.example"},
      {"init", "--dir", "/srv/club", "--name", "x", "--cert", "a.pem"},
      {"--dir", "/srv/club", "--name", "x"},
  };
  for (const auto& args : refused) {
    // Prints the second argument to tell which case failed.
    EXPECT_THROW(ParseCommandLine(args), std::invalid_argument) << args[1];
  }
}

}  // namespace
}  // namespace solvanexus::service
