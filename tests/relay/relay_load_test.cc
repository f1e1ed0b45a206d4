// Bounded load on loopback: many pairs at once, many idle Hosts.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "relay/relay_protocol.h"
#include "relay_test_util.h"
#include "support/bytes.h"

namespace solvanexus::testing {
namespace {

// A pair counts toward intact only if it pairs, every chunk in both directions arrives unchanged
// and in order, and both ends then see the stream close.
TEST(RelayLoadTest, TwoHundredPairsExchangeAtOnce) {
  constexpr int kPairs = 200;
  constexpr std::size_t kChunk = 16 << 10;
  constexpr int kRounds = 16;
  // 200 * 8 + 256 = 1856 descriptors are asked for; unlike the idle-Host test below, a refusal
  // fails this test rather than skipping it.
  ASSERT_TRUE(RaiseDescriptorLimit(kPairs * 8 + 256));
  relay::RelayOptions options;
  options.max_connections_per_address = 2 * kPairs;
  options.max_waiting_per_address = kPairs;
  RelayRunner relay(options);

  std::barrier all_paired(kPairs);
  std::atomic<int> intact{0};
  std::vector<std::thread> pairs;
  for (int p = 0; p < kPairs; ++p) {
    pairs.emplace_back([&, p] {
      std::optional<TestPair> pair;
      try {
        pair.emplace(PairTestClients(relay.port()));
      } catch (const std::runtime_error&) {
      }
      // A thread whose pairing threw still arrives, or the barrier would never release; traffic
      // starts only once every thread has tried to pair.
      all_paired.arrive_and_wait();
      if (!pair) return;
      const TestSocket& host = pair->host;
      const TestSocket& viewer = pair->viewer;
      // Each side's stream is unique to the pair and checked in order.
      const std::string up = RandomText(kChunk * kRounds, 2 * p);
      const std::string down = RandomText(kChunk * kRounds, 2 * p + 1);
      for (int r = 0; r < kRounds; ++r) {
        const std::string_view up_chunk(up.data() + r * kChunk, kChunk);
        const std::string_view down_chunk(down.data() + r * kChunk, kChunk);
        // Both sides send before either reads, so each 16 KiB chunk must be absorbed by buffers on
        // the way, or the thread blocks.
        host.SendAll(down_chunk);
        viewer.SendAll(up_chunk);
        if (viewer.ReadExactly(kChunk) != down_chunk ||
            host.ReadExactly(kChunk) != up_chunk) {
          return;
        }
      }
      viewer.ShutdownWrite();
      host.ShutdownWrite();
      if (viewer.ClosedByPeer() && host.ClosedByPeer()) ++intact;
    });
  }
  for (std::thread& pair : pairs) pair.join();
  EXPECT_EQ(intact.load(), kPairs);
}

TEST(RelayLoadTest, TwoThousandHostsWaitIdle) {
  constexpr int kHosts = 2000;
  // One socket per Host here and one in the relay gives 2 * 2000 + 256 = 4256 descriptors.
  if (!RaiseDescriptorLimit(2 * kHosts + 256)) {
    GTEST_SKIP() << "the descriptor limit is below " << 2 * kHosts + 256;
  }
  relay::RelayOptions options;
  options.max_connections_per_address = kHosts + 8;
  options.max_waiting_per_address = kHosts;
  RelayRunner relay(options);

  std::vector<WaitingHost> hosts;
  std::set<std::string> ids;
  for (int i = 0; i < kHosts; ++i) {
    hosts.push_back(RegisterTestHost(relay.port()));
    ids.insert(hosts.back().id);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kHosts));
  EXPECT_EQ(ids.count(""), 0u);

  // The relay still answers at once, and pairs any of them.
  for (int i : {0, kHosts / 2, kHosts - 1}) {
    TestSocket viewer = TestSocket::Connect(relay.port());
    viewer.SendAll(JoinLine(hosts[i].id));
    EXPECT_EQ(viewer.ReadLine(), "PAIRED\n");
    EXPECT_EQ(hosts[i].socket.ReadLine(), "PAIRED\n");
  }
}

}  // namespace
}  // namespace solvanexus::testing
