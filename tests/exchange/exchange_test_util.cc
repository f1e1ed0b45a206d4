/*
 * Returns the names of a folder's entries, sorted, so tests can compare contents without relying
 * on directory iteration order.
 */
#include "exchange_test_util.h"

#include <algorithm>

namespace solvanexus::testing {

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace solvanexus::testing
