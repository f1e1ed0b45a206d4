/*
 * Turns the command line into one run. RunMain answers help and version itself, then scans the
 * RunModes table for the first row whose argument count equals the command line's and whose
 * switches include args[1], and hands the whole argument list to that row's function. Any other
 * command line, including a known switch given with the wrong count, starts the interactive
 * program. Check modes take their report path from the last argument, and most wrap their work in
 * RunReportedTest. Every std::exception that escapes a mode is logged and turned into exit code 1
 * by RunMain.
 */
#include "app/run_modes.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "app/built_in_tests.h"
#include "app/capture_test.h"
#include "app/interactive.h"
#include "app/preview_benchmark.h"
#include "app/service_self_tests.h"
#include "app/synthetic_session.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/report.h"
#include "platform/process_memory.h"
#include "ui/interface_checks.h"
#include "ui/window_previews.h"
#include "ui/window_self_tests.h"
#include "video/damage_benchmark.h"

namespace solvanexus {
namespace {

using Args = std::vector<std::string>;

// Printed only when the single argument is "-h" or "--help". A check switch given without its
// REPORT matches no row's count, so it starts the window instead of showing this text.
constexpr char kUsage[] =
    "Usage: solvanexus [--startup]\n"
    "  Starts the program's window (one per user session; a second start\n"
    "  brings the running window forward, a second --startup leaves it\n"
    "  alone).\n"
    "\n"
    "Checks, each writing a one-line JSON report to REPORT:\n"
    "  solvanexus --self-test REPORT      windows and preview, pictures beside "
    "REPORT\n"
    "  solvanexus --network-test REPORT   built-in checks of codecs, TLS, "
    "codes\n"
    "  solvanexus --benchmark REPORT      picture round trips for 10 s\n"
    "  solvanexus --capture-test REPORT   screen capture of this X display\n"
    "  solvanexus --damage-benchmark REPORT\n"
    "  solvanexus --public-api-test REPORT | --account-api-test REPORT\n"
    "  solvanexus --registration-ui-test REPORT | --profile-test REPORT\n"
    "  solvanexus --relay-click-host EXCHANGE REPORT (and the other loopback\n"
    "    session switches: start the -host side first, then the -viewer "
    "side)\n"
    "\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n";

// How long "--benchmark" round-trips test pictures.
constexpr std::chrono::seconds kBenchmarkDuration(10);

// One row of the dispatch table. `argc` counts args[0], so 3 means switch plus REPORT and 4 means
// switch, exchange file and REPORT. `run` gets the full argument list and returns the exit code.
struct RunMode {
  std::vector<std::string_view> switches;
  int argc;
  std::function<int(const Args&)> run;
};

// Built once on first use as a function-local static and shared by every later call. When rows are
// scanned, the first one that matches wins.
const std::vector<RunMode>& RunModes() {
  static const std::vector<RunMode> modes = {
      {SyntheticSwitches(), 4,
       [](const Args& args) {
         // args[1] is the switch itself, which RunSyntheticSession parses into its side and scene.
         // args[2] is the exchange file that the Host and Viewer runs share.
         return RunSyntheticSession(args[1], args[2], args[3]);
       }},
      {{"--relay-test-reject"},
       4,
       [](const Args& args) {
         bool rejected = false;
         const int code = RunReportedTest(args[3], [&] {
           rejected = RejectedWithWrongCode(args[2]);
           return RejectReportJson(rejected);
         });
         // Exit 0 needs both a successful report step and a rejection, so an accepted wrong code
         // exits 1 whatever the report step returned.
         return code == 0 && rejected ? 0 : 1;
       }},
      {{"--connect"},
       3,
       [](const Args&) -> int {
         throw std::runtime_error("Invalid Hub LAN target");
       }},
      {{"--damage-benchmark"},
       3,
       [](const Args& args) {
         return RunReportedTest(args[2], RunDamageBenchmark);
       }},
      {{"--capture-test"},
       3,
       [](const Args& args) {
         return RunReportedTest(args[2], [] {
           auto capturer = MakeScreenCapturer();
           auto marker = MakeScreenMarker();
           return RunCaptureTest(*capturer, *marker);
         });
       }},
      {{"--public-api-test"},
       3,
       [](const Args& args) {
         // Its failure report carries no reason; the log has it.
         std::string json;
         try {
           json = RunPublicApiTest();
         } catch (const std::exception& e) {
           Log(std::string("Public API test failed: ") + e.what());
           WriteReport(args[2], "{\"ok\":false}");
           return 1;
         }
         WriteReport(args[2], json);
         return 0;
       }},
      {{"--registration-ui-test"},
       3,
       [](const Args& args) {
         // Its failure report carries no reason; the log has it.
         bool shown = false;
         try {
           // args[0] is the program's own path, and the check is given 15 seconds. An exception
           // counts as the ID not having been shown.
           shown = RegistrationIdShown(args[0], std::chrono::seconds(15));
         } catch (const std::exception& e) {
           Log(std::string("Registration UI test failed: ") + e.what());
         }
         WriteReport(args[2], shown ? "{\"ok\":true,\"id_displayed\":true}"
                                    : "{\"ok\":false,\"id_displayed\":false}");
         return shown ? 0 : 1;
       }},
      {{"--profile-test"},
       3,
       [](const Args& args) {
         // Captures by reference so the program path in args[0] reaches the profile test.
         return RunReportedTest(args[2],
                                [&] { return RunProfileTest(args[0]); });
       }},
      {{"--account-api-test"},
       3,
       [](const Args& args) {
         return RunReportedTest(args[2], RunAccountApiTest);
       }},
      {{"--benchmark", "--self-test"},
       3,
       [](const Args& args) {
         // A report that cannot be written fails before any work.
         WriteReport(args[2], "");
         // One row serves both switches. The self-test asks for zero duration, which still
         // round-trips at least one picture, while the benchmark runs for kBenchmarkDuration.
         const bool self_test = args[1] == "--self-test";
         return RunReportedTest(args[2], [&] {
           const PreviewRoundTrips trips = RunPreviewRoundTrips(
               self_test ? std::chrono::nanoseconds(0) : kBenchmarkDuration);
           if (self_test) {
             // The pictures go next to the report.
             RunInterfaceChecks(
                 std::filesystem::absolute(args[2]).parent_path());
           }
           // Memory is read after the round trips and, in the self-test, after the interface
           // checks, so the figures include their use.
           return PreviewBenchmarkReport(trips, ReadProcessMemory());
         });
       }},
      {{"--network-test"},
       3,
       [](const Args& args) {
         return RunReportedTest(args[2], RunBuiltInTests);
       }},
      {{"--performance-preview"},
       3,
       [](const Args& args) {
         SavePerformancePreview(args[2]);
         return 0;
       }},
      {{"--exchange-preview"},
       3,
       [](const Args& args) {
         SaveExchangePreview(args[2]);
         return 0;
       }},
  };
  return modes;
}

}  // namespace

int RunMain(const std::vector<std::string>& args, std::ostream& err,
            std::ostream& out) {
  try {
    // With only the program name, this is an empty string_view, which matches no switch.
    const std::string_view mode =
        args.size() > 1 ? std::string_view(args[1]) : std::string_view();
    const int argc = static_cast<int>(args.size());
    if (argc == 2 && (mode == "--help" || mode == "-h")) {
      out << kUsage;
      return 0;
    }
    if (argc == 2 && mode == "--version") {
      out << "solvanexus " << kProgramVersion << "\n";
      return 0;
    }
    for (const RunMode& candidate : RunModes()) {
      // Rows are filtered on count first, so a switch given with another count falls through to
      // the interactive start.
      if (candidate.argc != argc) continue;
      for (std::string_view name : candidate.switches) {
        if (name == mode) return candidate.run(args);
      }
    }
    return RunInteractive(args);
  } catch (const std::exception& e) {
    // Logged as well as printed. The catch-all below only prints the fixed text, because a
    // non-standard exception carries no message.
    Log(std::string("Start-up failed: ") + e.what());
    err << "Не удалось запустить нативный прототип.\n" << e.what() << "\n";
    return 1;
  } catch (...) {
    err << "Не удалось запустить нативный прототип.\n";
    return 1;
  }
}

}  // namespace solvanexus
