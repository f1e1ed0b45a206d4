/*
 * Holds the table of test runners that SX_UI_TEST_MAIN fills during static initialization; main
 * picks one by argv[1]. A missing or unknown name prints every registered name in sorted order and
 * exits with 2.
 */
#include "ui/ui_test_main.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace solvanexus::testing {
namespace {

std::map<std::string, UiTestRun>& Registry() {
  // A function-local static exists before its first use, so registrations from other files'
  // statics never reach an unbuilt map.
  static std::map<std::string, UiTestRun> registry;
  return registry;
}

}  // namespace

bool RegisterUiTest(const char* name, UiTestRun run) {
  // std::map::emplace keeps the first runner registered under a name.
  Registry().emplace(name, run);
  return true;
}

}  // namespace solvanexus::testing

int main(int argc, char** argv) {
  const auto& registry = solvanexus::testing::Registry();
  const auto test = argc > 1 ? registry.find(argv[1]) : registry.end();
  if (test == registry.end()) {
    std::fprintf(stderr, "usage: %s NAME [QTest options]; NAME is one of:\n",
                 argv[0]);
    for (const auto& [name, run] : registry) {
      std::fprintf(stderr, "  %s\n", name.c_str());
    }
    return 2;
  }
  // QTest reads its options after the program name, as in a program of its
  // own.
  std::vector<char*> arguments{argv[0]};
  // For `ui_tests x -v2`, argc 3 becomes the runner's argc 2 with {argv[0], "-v2", null}, the null
  // ending the list as in main's own argv.
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  return test->second(argc - 1, arguments.data());
}
