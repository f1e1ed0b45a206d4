/*
 * Gives tests a private scratch directory and raw file helpers. TempDir creates a randomly named,
 * owner-only folder under the system temp path. Its destructor deletes the whole tree and ignores
 * errors. The byte helpers read and write whole files in binary mode, and ModeOf reports
 * permission bits without following links.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace solvanexus::testing {

TempDir::TempDir() {
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  std::random_device random;
  // A name nobody else has: the folder is made only when it is new.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        parent / ("solvanexus-test-" + std::to_string(random()));
    // create_directory returns false when the name already exists, so a clash is retried with a
    // new random number, up to 100 times before the exception below.
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate,
                                   std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
unsigned ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  // Masking with 0777 keeps the permission bits and drops the file-type and setuid/setgid/sticky
  // bits.
  return info.st_mode & 0777;
}
#endif

}  // namespace solvanexus::testing
