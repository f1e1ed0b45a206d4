// exchange-bench [MIB]: sends a file of MIB MiB (default 256) through two
// exchange engines handed to each other directly (no pacing: what the
// engine itself costs), then through a loopback Internet session over a
// relay in this process (the product's pacing: one 32 KiB chunk per
// acknowledgement, at most one per 20 ms), from the Viewer to the Host and
// back. Prints one JSON line per run: MB/s, process CPU seconds per MB (and
// the same less what the idle session costs in that time), the pacing
// bound, and the mean frame acknowledgement time of the Host's screen
// updates during the run beside that of the idle session before.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "exchange/exchange.h"
#include "relay/relay_server.h"
#include "session/admission.h"
#include "session/host_session.h"
#include "session/session_thread.h"
#include "session/synthetic_screen.h"
#include "session/viewer_session.h"

namespace solvanexus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr double kMb = 1e6;
// Stop-and-wait with 32 KiB per chunk and 20 ms between chunks.
constexpr double kPacingBoundMbPerS = 32768 / 0.020 / kMb;

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void WriteRandomFile(const fs::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(1);
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t written = 0; written < size;) {
    for (uint64_t& word : block) word = random();
    const uint64_t n = std::min<uint64_t>(size - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
    written += n;
  }
}

// Mean of the samples a timing gathered since the copy `since` was taken.
struct TimingMark {
  explicit TimingMark(const TimingStat* stat = nullptr)
      : stat(stat),
        count(stat ? stat->count.load() : 0),
        sum(stat ? stat->sum.load() : 0) {}
  double MeanMsSince() const {
    if (!stat) return 0;
    const uint64_t n = stat->count - count;
    return n ? double(stat->sum - sum) / double(n) / 1000 : 0;
  }
  const TimingStat* stat;
  uint64_t count;
  uint64_t sum;
};

struct Measure {
  explicit Measure(const TimingStat* acks = nullptr) : acks(acks) {}
  SteadyClock::time_point wall = SteadyClock::now();
  double cpu = CpuSeconds();
  TimingMark acks;

  double Seconds() const {
    return std::chrono::duration<double>(SteadyClock::now() - wall).count();
  }
  double Cpu() const { return CpuSeconds() - cpu; }

  // `idle_cpu_per_s`: what the session costs without a transfer;
  // `idle_ack_ms`: its mean frame acknowledgement time.
  void Print(const char* run, uint64_t size, const std::string& status,
             double idle_cpu_per_s = 0, double idle_ack_ms = 0) const {
    const double seconds = Seconds();
    const double mb = double(size) / kMb;
    std::printf(
        "{\"run\":\"%s\",\"bytes\":%llu,\"seconds\":%.2f,\"mb_per_s\":%.3f,"
        "\"cpu_s_per_mb\":%.5f,\"cpu_s_per_mb_over_idle\":%.5f,"
        "\"pacing_bound_mb_per_s\":%.3f,\"ack_ms\":%.2f,"
        "\"idle_ack_ms\":%.2f,\"status\":\"%s\"}\n",
        run, static_cast<unsigned long long>(size), seconds, mb / seconds,
        Cpu() / mb, (Cpu() - idle_cpu_per_s * seconds) / mb, kPacingBoundMbPerS,
        acks.MeanMsSince(), idle_ack_ms, status.c_str());
    std::fflush(stdout);
  }
};

void BackToBack(const fs::path& file, const fs::path& into, uint64_t size) {
  ExchangeEngine sender({}, {.chunk_spacing = 0ms});
  ExchangeEngine receiver({}, {.chunk_spacing = 0ms});
  sender.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
  receiver.EnableExchange(kExchangeFiles, ExchangeSide::kHost);
  const Measure measure;
  sender.Upload(file.string(), into.string(), false);
  // The file workers' reads, writes and the save are part of the way.
  for (bool any = true; any;) {
    any = false;
    sender.WaitForFileWork();
    if (auto message = sender.NextExchangeMessage()) {
      receiver.HandleExchange(*message);
      any = true;
    }
    receiver.WaitForFileWork();
    if (auto message = receiver.NextExchangeMessage()) {
      sender.HandleExchange(*message);
      any = true;
    }
  }
  measure.Print("engines", size, sender.View().status);
}

// `file` goes into `into` on the Host, and from there into `back` on the
// Viewer.
void ThroughSession(const fs::path& file, const fs::path& into,
                    const fs::path& back, uint64_t size) {
  relay::RelayOptions relay_options;
  relay_options.address = "127.0.0.1";
  relay_options.port = 0;
  relay_options.log = [](std::string_view) {};
  relay::RelayServer relay(relay_options);
  relay.Start();
  std::thread relay_thread([&relay] { relay.Run(); });
  setenv("SOLVANEXUS_RELAY_ADDRESS", "127.0.0.1", 1);
  setenv("SOLVANEXUS_RELAY_PORT", std::to_string(relay.port()).c_str(), 1);

  const auto quiet = [](std::string_view) {};
  SessionState host_state(SteadyClock::now, quiet);
  SessionState viewer_state(SteadyClock::now, quiet);
  auto hooks = [](SessionState& state) {
    ExchangeHooks hooks;
    hooks.stopping = [&state] { return state.stop_requested.load(); };
    hooks.wake_sender = [&state] { state.WakeAll(); };
    return hooks;
  };
  ExchangeEngine host_exchange(hooks(host_state));
  ExchangeEngine viewer_exchange(hooks(viewer_state));

  SessionRequest host_request;
  host_request.internet = true;
  host_request.access_code = "ABCD2345";
  HostSessionOptions host_options;
  host_options.make_capturer = [] {
    return MakeSyntheticScreen(SyntheticScene::kMotionDesktop,
                               [] { return ClickSnapshot{}; });
  };
  HostParts host_parts;
  host_parts.exchange = &host_exchange;
  SessionThread host(host_request, host_state, nullptr, [&] {
    RunHostSession(host_request, host_state, host_parts, host_options);
  });
  while (host_state.internet_id().empty()) std::this_thread::sleep_for(2ms);

  SessionRequest viewer_request;
  viewer_request.host = false;
  viewer_request.internet = true;
  viewer_request.access_code = "ABCD2345";
  viewer_request.target = host_state.internet_id();
  ViewerParts viewer_parts;
  viewer_parts.exchange = &viewer_exchange;
  FrameDisplay display;
  SessionThread viewer(viewer_request, viewer_state, nullptr, [&] {
    RunViewerSession(viewer_request, viewer_state, viewer_parts, display);
  });
  // The owner approves once the prompt is up.
  const std::string prompt = ApprovalPrompt(true, "", kAllRights);
  while (host_state.status_text() != prompt && !host.finished()) {
    std::this_thread::sleep_for(2ms);
  }
  host_state.DecideApproval(true, kExchangeFiles);
  while (
      !(viewer_state.stats.frames_decoded > 0 && viewer_exchange.enabled()) &&
      !viewer.finished()) {
    std::this_thread::sleep_for(2ms);
  }

  // The idle session first: its frame acknowledgements and its CPU.
  const TimingStat* acks = &host_state.stats.frame_to_ack;
  const Measure idle(acks);
  std::this_thread::sleep_for(5s);
  const double idle_cpu_per_s = idle.Cpu() / idle.Seconds();
  const double idle_ack_ms = idle.acks.MeanMsSince();
  std::printf(
      "{\"run\":\"idle session\",\"seconds\":%.2f,"
      "\"cpu_s_per_s\":%.4f,\"ack_ms\":%.2f,\"acks\":%llu}\n",
      idle.Seconds(), idle_cpu_per_s, idle_ack_ms,
      static_cast<unsigned long long>(acks->count - idle.acks.count));
  std::fflush(stdout);

  auto run = [&](const char* name, auto start) {
    const Measure measure(acks);
    std::string status;
    try {
      start();
      while (viewer_exchange.View().busy() && !viewer.finished()) {
        std::this_thread::sleep_for(10ms);
      }
      status = viewer_exchange.View().status;
    } catch (const std::exception& e) {
      status = e.what();
    }
    measure.Print(name, size, status, idle_cpu_per_s, idle_ack_ms);
  };
  run("session, Viewer to Host",
      [&] { viewer_exchange.Upload(file.string(), into.string(), false); });
  run("session, Host to Viewer", [&] {
    viewer_exchange.Download((into / file.filename()).string(), back.string(),
                             false);
  });
  viewer_state.RequestStop();
  host_state.RequestStop();
  viewer.Join();
  host.Join();
  relay.Stop();
  relay_thread.join();
}

}  // namespace
}  // namespace solvanexus

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 256) << 20;
  char folder[] = "/tmp/exchange-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const fs::path root = folder;
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::create_directories(root / "c");
  solvanexus::WriteRandomFile(root / "a" / "file.bin", size);
  solvanexus::BackToBack(root / "a" / "file.bin", root / "b", size);
  fs::create_directories(root / "d");
  solvanexus::ThroughSession(root / "a" / "file.bin", root / "c", root / "d",
                             size);
  fs::remove_all(root);
  return 0;
}
