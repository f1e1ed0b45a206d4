#ifndef SOLVANEXUS_TESTS_UI_UI_TEST_MAIN_H_
#define SOLVANEXUS_TESTS_UI_UI_TEST_MAIN_H_

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

// The window tests share one program, ui_tests: `ui_tests NAME [QTest
// options]` runs the QTest class registered under NAME in a fresh
// application, as a program of its own would. CTest runs each NAME in its own
// process, so no state passes from one class to another.

namespace solvanexus::testing {

using UiTestRun = int (*)(int argc, char** argv);

// Adds `run` under `name`; returns true so a static can hold the result.
bool RegisterUiTest(const char* name, UiTestRun run);

// What QTEST_MAIN (App = QApplication) and QTEST_GUILESS_MAIN
// (App = QCoreApplication) put into main().
template <typename Test, typename App>
int RunUiTest(int argc, char** argv) {
  App app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace solvanexus::testing

#define SX_UI_TEST_CONCAT_(a, b) a##b
#define SX_UI_TEST_VARIABLE_(line) SX_UI_TEST_CONCAT_(sx_ui_test_, line)

// Registers `Test` under `name` with a QApplication (widgets) or a
// QCoreApplication (no windows).
#define SX_UI_TEST_MAIN(Test, name)                  \
  static const bool SX_UI_TEST_VARIABLE_(__LINE__) = \
      ::solvanexus::testing::RegisterUiTest(         \
          name, &::solvanexus::testing::RunUiTest<Test, QApplication>)
#define SX_UI_TEST_GUILESS_MAIN(Test, name)          \
  static const bool SX_UI_TEST_VARIABLE_(__LINE__) = \
      ::solvanexus::testing::RegisterUiTest(         \
          name, &::solvanexus::testing::RunUiTest<Test, QCoreApplication>)

#endif  // SOLVANEXUS_TESTS_UI_UI_TEST_MAIN_H_
