// Measures one local-user verification (for a known and an unknown name) and
// the size of a protected store holding the most users.
//   build/release/bench/local_users_bench [ROUNDS]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "localusers/local_users.h"

namespace solvanexus {
namespace {

// Times each VerifyLocalUser call on its own and returns the median, so one slow round does not
// skew the figure; rounds must be at least 1, since an empty sample vector has no middle.
double MedianVerifyMs(const std::vector<LocalUser>& users, const char* name,
                      int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    VerifyLocalUser(users, name, "correct horse battery");
    ms.push_back(std::chrono::duration<double, std::milli>(
                     std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  // With 5 rounds this is ms[2], the true middle; with 4 it is ms[2], the upper of the two middle
  // values.
  return ms[ms.size() / 2];
}

// Returns the byte size of kMaxLocalUsers users after serializing and protecting them with a
// key-file store in a fresh temporary folder, which is removed before returning.
std::size_t ProtectedStoreSize(std::size_t name_length) {
  char pattern[] = "/tmp/sx-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  std::vector<std::unique_ptr<UserKeyStore>> stores;
  stores.push_back(MakeKeyFileStore(folder / "keys"));
  const DataProtector protector(std::move(stores));
  std::vector<LocalUser> users;
  for (std::size_t i = 0; i < kMaxLocalUsers; ++i) {
    std::string name = std::to_string(i);
    // Pads with leading 'u' to exactly name_length, e.g. i = 7 with length 6 gives "uuuuu7", so
    // every name has the same length.
    name.insert(0, name_length - name.size(), 'u');
    users.push_back({name, 7, {}, {}});
  }
  const std::size_t size =
      protector.Protect(SerializeLocalUsers(users), kLocalUsersDescription)
          .size();
  std::filesystem::remove_all(folder);
  return size;
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  using namespace solvanexus;
  // A missing, zero, negative or non-numeric argument still yields at least one round.
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const std::vector<LocalUser> users = {
      MakeLocalUser("alice", "correct horse battery", 7)};
  std::printf("VerifyLocalUser, known name:   %.1f ms (median of %d)\n",
              MedianVerifyMs(users, "alice", rounds), rounds);
  std::printf("VerifyLocalUser, unknown name: %.1f ms (median of %d)\n",
              MedianVerifyMs(users, "nobody", rounds), rounds);
  std::printf("Protected store, 32 users, 6-character names: %zu bytes\n",
              ProtectedStoreSize(6));
  std::printf("Protected store, 32 users, 32-character names: %zu bytes\n",
              ProtectedStoreSize(kMaxLocalUserName));
  return 0;
}
