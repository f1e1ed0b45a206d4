/*
 * Moves the program's folder environment variables into a fresh TempDir for each Google Test test.
 * The listener creates the TempDir when a test starts and points the data, config, home, runtime
 * and machine-config variables inside it. It destroys the TempDir when the test ends, which
 * removes the folder. TestFolder hands that same path to the running test.
 */
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/environment.h"
#include "support/temp_dir.h"

namespace solvanexus::testing {
namespace {

// Shared by the listener and TestFolder; null between tests, which is what TestFolder's
// logic_error detects.
std::unique_ptr<TempDir> current;

class TestFolders : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    current = std::make_unique<TempDir>();
    const std::filesystem::path& root = current->path();
    SetEnvironment("LOCALAPPDATA", (root / "local").string());
    SetEnvironment("XDG_DATA_HOME", (root / "data").string());
    SetEnvironment("XDG_CONFIG_HOME", (root / "config").string());
    SetEnvironment("HOME", (root / "home").string());
    SetEnvironment("XDG_RUNTIME_DIR", (root / "run").string());
    // Not the machine's own solvanexus.conf: absent unless a test writes it.
    SetEnvironment("SOLVANEXUS_MACHINE_CONFIG",
                   (root / "machine.conf").string());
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
