#include "relay/relay_server.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "relay/relay_protocol.h"
#include "relay_test_util.h"
#include "support/bytes.h"

namespace solvanexus::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

TEST(RelayServerTest, PairsHostAndViewerAndCopiesBothWays) {
  RelayRunner relay;
  WaitingHost host = RegisterTestHost(relay.port());
  ASSERT_TRUE(lan::IsRelayId(host.id)) << host.id;

  TestSocket viewer = TestSocket::Connect(relay.port());
  viewer.SendAll(JoinLine(host.id));
  EXPECT_EQ(viewer.ReadLine(), "PAIRED\n");
  EXPECT_EQ(host.socket.ReadLine(), "PAIRED\n");

  const std::string to_viewer = RandomText(100'000, 1);
  const std::string to_host = RandomText(100'000, 2);
  host.socket.SendAll(to_viewer);
  viewer.SendAll(to_host);
  EXPECT_EQ(viewer.ReadExactly(to_viewer.size()), to_viewer);
  EXPECT_EQ(host.socket.ReadExactly(to_host.size()), to_host);
  EXPECT_THAT(relay.LogText(),
              HasSubstr("paired ID " + host.id + ": Host 127.0.0.1:"));
}

TEST(RelayServerTest, WaitingHostsGetDistinctIds) {
  RelayRunner relay;
  std::vector<WaitingHost> hosts;
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    hosts.push_back(RegisterTestHost(relay.port()));
    EXPECT_TRUE(lan::IsRelayId(hosts.back().id));
    ids.insert(hosts.back().id);
  }
  EXPECT_EQ(ids.size(), hosts.size());
}

// Every refused request is closed at once, without a reply byte, and logged
// without the bytes the client sent.
TEST(RelayServerTest, RefusesBadRequestsWithoutReply) {
  RelayRunner relay;
  const TestPair joined = PairTestClients(relay.port());

  struct Case {
    std::string request;
    std::string logged;
  };
  const Case cases[] = {
      {JoinLine("0123456789AB"), "no Host waiting under ID 0123456789AB"},
      {JoinLine(joined.id), "no Host waiting under ID " + joined.id},
      {JoinLine("0123456789ab"), "invalid request"},
      {"SX1 J 0123456789ABC\n", "invalid request"},
      {"SX1 H\r\n", "invalid request"},
      {"SX1 H \n", "invalid request"},
      {"sx1 h\n", "invalid request"},
      {"\n", "invalid request"},
      {"GET /secret HTTP/1.1\n", "invalid request"},
      {std::string(64, 'A'), "request line longer than 63 characters"},
      {std::string(63, 'B') + "\n", "invalid request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TestSocket client = TestSocket::Connect(relay.port());
    client.SendAll(c.request);
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_THAT(relay.LogText(), HasSubstr(": " + c.logged));
  }
  EXPECT_THAT(relay.LogText(), Not(HasSubstr("secret")));
  EXPECT_THAT(relay.LogText(), Not(HasSubstr("AAAA")));
}

TEST(RelayServerTest, WaitingHostExpiresOrLeaves) {
  relay::RelayOptions options;
  options.wait_limit = 200ms;
  RelayRunner relay(options);
  WaitingHost expiring = RegisterTestHost(relay.port());
  std::string left_id;
  {
    WaitingHost leaving = RegisterTestHost(relay.port());
    left_id = leaving.id;
  }
  relay.WaitForLog("Host left ID " + left_id + " before pairing");
  ASSERT_FALSE(expiring.id.empty());
  EXPECT_TRUE(expiring.socket.ClosedByPeer());
  EXPECT_THAT(relay.LogText(),
              HasSubstr("ID " + expiring.id + " expired after 200 ms"));

  for (const std::string& id : {expiring.id, left_id}) {
    TestSocket viewer = TestSocket::Connect(relay.port());
    viewer.SendAll(JoinLine(id));
    EXPECT_TRUE(viewer.ClosedByPeer());
  }
}

TEST(RelayServerTest, SlowOrMissingLineTimesOut) {
  relay::RelayOptions options;
  options.line_limit = 200ms;
  RelayRunner relay(options);
  TestSocket silent = TestSocket::Connect(relay.port());
  TestSocket partial = TestSocket::Connect(relay.port());
  partial.SendAll("SX1 ");
  EXPECT_TRUE(silent.ClosedByPeer());
  EXPECT_TRUE(partial.ClosedByPeer());
  EXPECT_THAT(relay.LogText(), HasSubstr("no request line within 200 ms"));
  // A Host that registered in time is no longer under the line limit.
  WaitingHost host = RegisterTestHost(relay.port());
  EXPECT_TRUE(host.socket.Silent(400ms));
}

// Bytes that follow a line in the same segment reach the partner after its
// "PAIRED" and never before.
TEST(RelayServerTest, KeepsBytesAfterTheLineUntilPaired) {
  RelayRunner relay;
  TestSocket host = TestSocket::Connect(relay.port());
  host.SendAll("SX1 H\nhost-early");
  const std::string id_line = host.ReadLine();
  ASSERT_EQ(id_line.size(), 16u);
  EXPECT_TRUE(host.Silent(100ms));

  TestSocket viewer = TestSocket::Connect(relay.port());
  viewer.SendAll(JoinLine(id_line.substr(3, 12)) + "viewer-early");
  EXPECT_EQ(host.ReadExactly(19), "PAIRED\nviewer-early");
  EXPECT_EQ(viewer.ReadExactly(17), "PAIRED\nhost-early");
  EXPECT_THAT(relay.LogText(), Not(HasSubstr("early")));
}

TEST(RelayServerTest, PassesHalfCloseOn) {
  RelayRunner relay;
  WaitingHost host = RegisterTestHost(relay.port());
  TestSocket viewer = TestSocket::Connect(relay.port());
  viewer.SendAll(JoinLine(host.id) + "last words");
  viewer.ShutdownWrite();
  ASSERT_EQ(viewer.ReadLine(), "PAIRED\n");
  EXPECT_EQ(host.socket.ReadExactly(7 + 10), "PAIRED\nlast words");
  EXPECT_TRUE(host.socket.ClosedByPeer());

  // The other direction still flows until the Host ends it too.
  host.socket.SendAll("reply");
  EXPECT_EQ(viewer.ReadExactly(5), "reply");
  host.socket.ShutdownWrite();
  EXPECT_TRUE(viewer.ClosedByPeer());
  relay.WaitForLog("closed ID " + host.id);
  EXPECT_THAT(relay.LogText(), HasSubstr("sent 5 bytes, Viewer"));
  EXPECT_THAT(relay.LogText(), HasSubstr("sent 10 bytes)"));
}

// A Viewer that reads nothing makes the relay stop reading its Host: what
// the Host can push is bounded by socket and pipe buffers, and none of it
// is lost once the Viewer reads.
TEST(RelayServerTest, SlowReaderHoldsBackItsWriter) {
  RelayRunner relay;
  const TestPair pair = PairTestClients(relay.port());

  const std::string stream = RandomText(48 << 20, 3);
  std::size_t pushed = 0;
  const timeval short_wait{0, 300'000};
  setsockopt(pair.host.fd(), SOL_SOCKET, SO_SNDTIMEO, &short_wait,
             sizeof short_wait);
  while (pushed < stream.size()) {
    const ssize_t n = send(pair.host.fd(), stream.data() + pushed,
                           stream.size() - pushed, MSG_NOSIGNAL);
    if (n <= 0) break;
    pushed += static_cast<std::size_t>(n);
  }
  EXPECT_LT(pushed, stream.size());
  EXPECT_EQ(pair.viewer.ReadExactly(pushed), stream.substr(0, pushed));
}

// The two directions of a pair are served on their own: while the Viewer
// reads nothing and the Host's stream backs up in the relay, the Viewer's
// few bytes still reach the Host, and once the Viewer reads, the stalled
// stream resumes whole and keeps flowing.
TEST(RelayServerTest, SmallBytesPassAStalledStreamTheOtherWay) {
  RelayRunner relay;
  const TestPair pair = PairTestClients(relay.port());

  const std::string stream = RandomText(48 << 20, 4);
  std::size_t pushed = 0;
  const timeval short_wait{0, 300'000};
  setsockopt(pair.host.fd(), SOL_SOCKET, SO_SNDTIMEO, &short_wait,
             sizeof short_wait);
  while (pushed < stream.size()) {
    const ssize_t n = send(pair.host.fd(), stream.data() + pushed,
                           stream.size() - pushed, MSG_NOSIGNAL);
    if (n <= 0) break;
    pushed += static_cast<std::size_t>(n);
  }
  ASSERT_LT(pushed, stream.size());
  for (const char* click : {"click 1", "click 2", "click 3"}) {
    pair.viewer.SendAll(click);
    EXPECT_EQ(pair.host.ReadExactly(7), click);
  }

  const timeval long_wait{5, 0};
  setsockopt(pair.host.fd(), SOL_SOCKET, SO_SNDTIMEO, &long_wait,
             sizeof long_wait);
  std::thread rest([&] { pair.host.SendAll(stream.substr(pushed)); });
  EXPECT_EQ(pair.viewer.ReadExactly(stream.size()), stream);
  rest.join();
}

// Size of each pipe descriptor this process holds, by descriptor; the
// relay runs in-process, so its pair pipes are among them.
std::map<int, int> PipeSizes() {
  std::map<int, int> sizes;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with("pipe:")) {
      const int fd = std::stoi(entry.path().filename().string());
      sizes[fd] = fcntl(fd, F_GETPIPE_SZ);
    }
  }
  return sizes;
}

// A stalled direction holds at most its pipe in the relay, so the pipe size
// is what bounds the relay's memory per pair beside the socket buffers.
TEST(RelayServerTest, PairPipesKeepToTheirSize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{64 << 10}}) {
    relay::RelayOptions options;
    if (size != 0) options.pipe_size = size;
    const std::map<int, int> before = PipeSizes();
    RelayRunner relay(options);
    const TestPair pair = PairTestClients(relay.port());
    int pair_pipes = 0;
    for (const auto& [fd, pipe_size] : PipeSizes()) {
      if (before.contains(fd)) continue;
      ++pair_pipes;
      EXPECT_EQ(pipe_size, static_cast<int>(options.pipe_size));
    }
    EXPECT_EQ(pair_pipes, 4);  // Two ends of one pipe per direction.
  }
  EXPECT_EQ(relay::RelayOptions().pipe_size, 256u << 10);
}

TEST(RelayServerTest, CapsConnectionsAndWaitingHostsPerAddress) {
  relay::RelayOptions options;
  options.max_connections = 6;
  options.max_connections_per_address = 3;
  options.max_waiting_per_address = 2;
  RelayRunner relay(options);

  WaitingHost first = RegisterTestHost(relay.port(), "127.0.0.2");
  WaitingHost second = RegisterTestHost(relay.port(), "127.0.0.2");
  ASSERT_FALSE(first.id.empty());
  ASSERT_FALSE(second.id.empty());
  EXPECT_TRUE(RegisterTestHost(relay.port(), "127.0.0.2").id.empty());
  EXPECT_THAT(relay.LogText(),
              HasSubstr("too many waiting Hosts from this address"));

  auto idle = std::make_unique<TestSocket>(
      TestSocket::Connect(relay.port(), "127.0.0.2"));
  EXPECT_TRUE(TestSocket::Connect(relay.port(), "127.0.0.2").ClosedByPeer());
  EXPECT_THAT(relay.LogText(),
              HasSubstr("too many connections from this address"));

  // Pairing frees the Host's waiting place, closing frees a connection.
  TestSocket viewer = TestSocket::Connect(relay.port(), "127.0.0.3");
  viewer.SendAll(JoinLine(first.id));
  ASSERT_EQ(viewer.ReadLine(), "PAIRED\n");
  idle.reset();
  relay.WaitForLog("closed before a request");
  WaitingHost again = RegisterTestHost(relay.port(), "127.0.0.2");
  EXPECT_FALSE(again.id.empty());

  // Four connections are open; the overall cap is six.
  TestSocket fifth = TestSocket::Connect(relay.port(), "127.0.0.4");
  TestSocket sixth = TestSocket::Connect(relay.port(), "127.0.0.4");
  EXPECT_TRUE(TestSocket::Connect(relay.port(), "127.0.0.4").ClosedByPeer());
  EXPECT_THAT(relay.LogText(), HasSubstr("refused 127.0.0.4:"));
  EXPECT_THAT(relay.LogText(), HasSubstr(": server full"));
}

// A Host that leaves before pairing gives its waiting place back, whether
// its connection was the last one from its address or another one from
// there is in a session meanwhile.
TEST(RelayServerTest, HostsLeavingUnpairedFreeTheirPlace) {
  RelayRunner relay;
  const auto register_and_leave = [&](const char* club, int hosts,
                                      std::string_view when) {
    for (int i = 0; i < hosts; ++i) {
      SCOPED_TRACE(std::string(when) + ", Host " + std::to_string(i + 1));
      const std::string id = RegisterTestHost(relay.port(), club).id;
      ASSERT_TRUE(lan::IsRelayId(id)) << id;
      relay.WaitForLog("Host left ID " + id + " before pairing");
    }
  };
  register_and_leave("127.0.0.5", 4, "alone");

  // The club's Viewer joins a Host elsewhere after a Host of the club left.
  const char* const kClub = "127.0.0.6";
  register_and_leave(kClub, 1, "before the session");
  WaitingHost elsewhere = RegisterTestHost(relay.port(), "127.0.0.7");
  TestSocket viewer = TestSocket::Connect(relay.port(), kClub);
  viewer.SendAll(JoinLine(elsewhere.id));
  ASSERT_EQ(viewer.ReadLine(), "PAIRED\n");
  ASSERT_EQ(elsewhere.socket.ReadLine(), "PAIRED\n");
  register_and_leave(kClub, 4, "beside a session");

  elsewhere.socket.SendAll("still here");
  EXPECT_EQ(viewer.ReadExactly(10), "still here");
  EXPECT_THAT(relay.LogText(), Not(HasSubstr("too many")));
}

}  // namespace
}  // namespace solvanexus::testing
