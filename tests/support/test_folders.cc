#include "support/test_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "support/temp_dir.h"

namespace solvanexus::testing {
namespace {

std::unique_ptr<TempDir> current;

class TestFolders : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    current = std::make_unique<TempDir>();
    const std::filesystem::path& root = current->path();
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  }

  void OnTestEnd(const ::testing::TestInfo&) override { current.reset(); }
};

}  // namespace

void InstallTestFolders() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolders);
}

const std::filesystem::path& TestFolder() {
  if (!current) throw std::logic_error("no test is running");
  return current->path();
}

}  // namespace solvanexus::testing
