// The stop a session relies on: shutting a socket down from another thread
// ends a receive blocked on it, while the peer stays connected and silent.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/endpoints.h"
#include "net/lan.h"
#include "platform/tcp_socket.h"

namespace solvanexus {
namespace {

using namespace std::chrono_literals;

TEST(SocketStopTest, ShutdownEndsABlockedReceive) {
  lan::LoopbackPair pair = lan::ConnectLoopback();
  auto receive = std::async(std::launch::async, [&] {
    char byte = 0;
    return ReceiveSome(pair.host->handle(), &byte, 1);
  });
  // Give the receive time to block; a receive that starts after the
  // shutdown must end just the same.
  std::this_thread::sleep_for(200ms);
  pair.host->Shutdown();
  ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
  EXPECT_LE(receive.get(), 0);
}

}  // namespace
}  // namespace solvanexus
