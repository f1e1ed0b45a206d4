#ifndef SOLVANEXUS_TESTS_SERVICE_TEST_CA_H_
#define SOLVANEXUS_TESTS_SERVICE_TEST_CA_H_

#include <filesystem>
#include <string>
#include <vector>

namespace solvanexus::testing {

// A server certificate and its key as PEM files.
struct IssuedCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// A certificate authority made at test time (P-256 keys, valid for a day),
// its root written to `folder`/`name`.pem.
class TestCa {
 public:
  TestCa(const std::filesystem::path& folder, const std::string& name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::filesystem::path& root_file() const { return root_file_; }

  enum class KeyKind { kP256, kRsa2048 };

  // Issues a server certificate for `names` (each a DNS name or an IPv4
  // address), written next to the root as `file_stem`.crt / .key.
  IssuedCertificate Issue(const std::string& file_stem,
                          const std::vector<std::string>& names,
                          KeyKind kind = KeyKind::kP256) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path root_file_;
  void* key_;   // EVP_PKEY
  void* cert_;  // X509
};

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SERVICE_TEST_CA_H_
