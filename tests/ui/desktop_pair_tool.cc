// One side of a real session between two X displays, for the click round
// trip measurement (scripts/click-roundtrip) and its test:
//   desktop_pair_tool host EXCHANGE
//     Shares this display through the relay ($SOLVANEXUS_RELAY_*): captures
//     it, injects what the Viewer sends, approves at once, writes its
//     Internet ID to EXCHANGE. A target window covering the screen turns
//     from black to white and back at each click it gets. Runs until the
//     session ends or it is terminated.
//   desktop_pair_tool viewer EXCHANGE CLICKS
//     Joins that ID with the viewer window on this display, clicks CLICKS
//     times into the middle of the picture with xdotool and times each click
//     from its arrival in the window (starting xdotool itself takes tens of
//     milliseconds on a loaded machine) until the picture painted there has
//     changed; prints
//     {"clicks":N,"median_ms":…,"p95_ms":…,"samples_ms":[…]} (median: element
//     n/2 of the sorted samples, p95: element ceil(95n/100) - 1).
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "base/rights.h"
#include "input/host_input.h"
#include "platform/input_injector.h"
#include "platform/pointer_source.h"
#include "session/host_session.h"
#include "session/pointer_sender.h"
#include "session/remote_pointer.h"
#include "session/session_thread.h"
#include "session/viewer_input.h"
#include "session/viewer_session.h"
#include "support/subprocess.h"
#include "ui/desktop_application.h"
#include "ui/main_window.h"
#include "ui/session_test_window.h"
#include "ui/viewer_canvas.h"

namespace solvanexus {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr char kCode[] = "TEST2345";

// Notes when a button press reaches the watched widget.
class PressClock : public QObject {
 public:
  std::optional<SteadyClock::time_point> pressed;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    // A quick second click arrives as a double click.
    if (event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::MouseButtonDblClick) {
      pressed = SteadyClock::now();
    }
    return QObject::eventFilter(object, event);
  }
};

// Black, and white after every odd click.
class ClickTarget : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), white_ ? Qt::white : Qt::black);
  }
  void mousePressEvent(QMouseEvent*) override {
    white_ = !white_;
    update();
  }

 private:
  bool white_ = false;
};

int RunHost(const std::string& exchange) {
  DesktopApplication application;
  ClickTarget target;
  target.setGeometry(QApplication::primaryScreen()->geometry());
  target.show();

  SessionState state;
  auto injector = MakeInputInjector();
  HostInput input(*injector);
  state.AddStopHook([&input] { input.CloseInputGate(); });
  auto pointer_source = MakePointerSource();
  PointerSender pointer(*pointer_source);
  HostParts parts;
  parts.sample_pointer = [&pointer] {
    auto payload = pointer.BuildPointerUpdate(SteadyClock::now());
    return payload ? std::move(*payload) : std::vector<std::uint8_t>();
  };
  parts.inject_input = [&](std::span<const std::uint8_t> payload) {
    input.InjectInput(payload, kAllRights, state.stop_requested);
  };
  parts.open_input_gate = [&](int rights, bool synthetic) {
    input.OpenInputGate(rights, synthetic);
  };
  parts.close_input_gate = [&] { input.CloseInputGate(); };
  SessionRequest request;
  request.internet = true;
  request.access_code = kCode;
  HostSessionOptions options;
  options.make_capturer = [] { return MakeScreenCapturer(); };
  SessionThread thread(request, state, nullptr,
                       [&] { RunHostSession(request, state, parts, options); });

  bool written = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!written && !state.internet_id().empty()) {
      std::ofstream(exchange) << state.internet_id();
      written = true;
    }
    if (state.approval_state == ApprovalState::kPending) {
      state.DecideApproval(true, 0);
    }
    if (thread.finished()) QApplication::quit();
  });
  poll.start(5);
  std::signal(SIGTERM, [](int) { QApplication::quit(); });
  QApplication::exec();
  state.RequestStop();
  thread.Join();
  if (!thread.error().empty()) std::cerr << thread.error() << "\n";
  return thread.error().empty() ? 0 : 1;
}

double At(std::vector<double> samples, size_t index) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[index];
}

int RunViewer(const std::string& exchange, int clicks) {
  std::string id;
  std::ifstream(exchange) >> id;
  if (id.empty()) {
    std::cerr << "no Internet ID in " << exchange << "\n";
    return 1;
  }
  SessionState state;
  ViewerInput input(state, [&state] { state.RequestStop(); });
  RemotePointerStore pointer;
  ViewerParts parts;
  parts.take_input = [&input] { return input.TakeQueuedLocked(); };
  parts.connected = [&input](int rights) { input.Connect(rights); };
  parts.apply_pointer = [&](std::span<const std::uint8_t> payload) {
    pointer.Set(ReadPointerUpdate(payload, pointer.Get()));
  };
  // The program's main window as the viewer.
  SessionTestWindow window(state, input, pointer);
  window.window().move(0, 0);
  ViewerCanvas& canvas = window.canvas();

  SessionRequest request;
  request.host = false;
  request.internet = true;
  request.target = id;
  request.access_code = kCode;
  SessionThread thread(request, state, nullptr, [&] {
    RunViewerSession(request, state, parts, window.display(),
                     &window.notifier());
  });

  // A click is answered by the first painted frame whose middle pixel
  // differs from the one shown when it was made.
  std::vector<double> samples;
  PressClock press;
  canvas.installEventFilter(&press);
  bool clicked = false;
  std::optional<SteadyClock::time_point> next;
  uint8_t before = 0;
  std::mt19937 random(7);
  auto middle = [](const Frame& frame) {
    return frame.row(frame.height / 2)[size_t(frame.width / 2) * 4];
  };
  FramePtr last;
  QObject::connect(
      &window.window(), &MainWindow::Notice, [&](SessionNotice notice) {
        // The viewer has shown the frame already.
        const FramePtr frame = canvas.frame();
        if (notice.event != SessionEvent::kFrameReady || !frame ||
            frame == last) {
          return;
        }
        last = frame;
        if (!next) next = SteadyClock::now() + std::chrono::seconds(1);
        if (clicked && press.pressed &&
            std::abs(middle(*frame) - before) > 64) {
          canvas.repaint(canvas.last_update_area());
          samples.push_back(std::chrono::duration<double, std::milli>(
                                SteadyClock::now() - *press.pressed)
                                .count());
          clicked = false;
          next = SteadyClock::now() +
                 std::chrono::milliseconds(80 + random() % 120);
        }
      });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (thread.finished() || int(samples.size()) >= clicks) {
      QApplication::quit();
      return;
    }
    if (clicked || !next || SteadyClock::now() < *next) return;
    const FramePtr shown = canvas.frame();
    const QRect picture = canvas.image_rect();
    if (!shown || picture.isEmpty()) return;
    before = middle(*shown);
    const QPoint at = canvas.mapToGlobal(picture.center());
    clicked = true;
    press.pressed.reset();
    testing::RunProgram("/usr/bin/xdotool",
                        {"mousemove", std::to_string(at.x()),
                         std::to_string(at.y()), "click", "1"});
  });
  poll.start(1);
  QTimer::singleShot(std::chrono::seconds(10 + clicks),
                     [] { QApplication::quit(); });
  QApplication::exec();
  state.RequestStop();
  thread.Join();

  const size_t n = samples.size();
  std::printf(
      "{\"clicks\":%zu,\"median_ms\":%.1f,\"p95_ms\":%.1f,"
      "\"paint_ms\":%.3f,\"samples_ms\":[",
      n, At(samples, n / 2), At(samples, n ? (95 * n + 99) / 100 - 1 : 0),
      state.stats.gdi_copy.count
          ? double(state.stats.gdi_copy.sum) /
                double(state.stats.gdi_copy.count) / 1000.0
          : 0.0);
  for (size_t i = 0; i < n; ++i) {
    std::printf("%s%.1f", i ? "," : "", samples[i]);
  }
  std::printf("]}\n");
  if (!thread.error().empty()) std::cerr << thread.error() << "\n";
  return int(n) == clicks ? 0 : 1;
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (argc == 3 && args[1] == "host") return solvanexus::RunHost(args[2]);
  if (argc == 4 && args[1] == "viewer") {
    return solvanexus::RunViewer(args[2], std::stoi(args[3]));
  }
  std::cerr << "usage: desktop_pair_tool host EXCHANGE | viewer EXCHANGE "
               "CLICKS\n";
  return 2;
}
