#ifndef SOLVANEXUS_TESTS_SUPPORT_TEST_FOLDERS_H_
#define SOLVANEXUS_TESTS_SUPPORT_TEST_FOLDERS_H_

#include <filesystem>

namespace solvanexus::testing {

// Every test starts with the program's folders in a fresh temporary folder
// of its own, removed after the test, so neither the code under test nor a
// program it starts touches the user's real files: LOCALAPPDATA is
// <folder>/local, XDG_DATA_HOME <folder>/data, XDG_CONFIG_HOME
// <folder>/config and HOME <folder>/home (none of them created). The test
// programs' main installs this for every test.
void InstallTestFolders();

// The running test's folder.
const std::filesystem::path& TestFolder();

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_TEST_FOLDERS_H_
