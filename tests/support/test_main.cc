// The main of every test program: Google Test with each test in folders of
// its own.
#include <gtest/gtest.h>

#include "support/test_folders.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  solvanexus::testing::InstallTestFolders();
  return RUN_ALL_TESTS();
}
