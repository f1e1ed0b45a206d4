#ifndef SOLVANEXUS_TESTS_SUPPORT_TEMP_DIR_H_
#define SOLVANEXUS_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace solvanexus::testing {

// A fresh directory under the system temp folder, removed with its contents
// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes);

#ifndef _WIN32
// The permission bits of `path` itself (a link is not followed).
unsigned ModeOf(const std::filesystem::path& path);
#endif

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_TEMP_DIR_H_
