#ifndef SOLVANEXUS_RELAY_RELAY_SERVER_H_
#define SOLVANEXUS_RELAY_RELAY_SERVER_H_

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/pair_pump.h"
#include "relay/relay_options.h"

namespace solvanexus::relay {

// The relay: non-blocking sockets in epoll sets. A client sends one request
// line; a Host ("SX1 H") gets "ID <12 hex digits>" and waits, a Viewer
// ("SX1 J <ID>") is paired with the Host waiting under that ID and both get
// "PAIRED". The thread that runs Run accepts, reads request lines, keeps the
// waiting Hosts and pairs; each pair then goes to one of a few PairPump
// threads (one per processor, at most `max_threads`; the least busy one),
// which copies bytes unchanged in both directions through a pipe per
// direction (splice), so a slow reader slows its writer and a half-close is
// passed on. Bytes a client sends after its line stay in the socket until
// the pair is made, and reach the partner after its "PAIRED". Log lines come
// from several threads, one at a time.
class RelayServer {
 public:
  explicit RelayServer(RelayOptions options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds and listens. Throws std::runtime_error with the reason.
  void Start();

  // The bound port; valid after Start.
  std::uint16_t port() const { return port_; }

  // Serves until Stop, then closes every connection. Call once after Start,
  // on one thread; SIGPIPE is blocked on that thread while it runs.
  void Run();

  // Makes Run return. Async-signal-safe; callable from any thread, before
  // or during Run.
  void Stop();

 private:
  enum class State { kLine, kWaiting, kClosed };
  struct Connection;
  using ConnectionList = std::list<Connection>;
  using Clock = std::chrono::steady_clock;

  struct AddressCount {
    std::size_t connections = 0;
    std::size_t waiting = 0;
  };

  void Accept();
  // With the descriptor table full: drops one queued connection and logs
  // it; false when none was queued (or no spare descriptor was left).
  bool Shed();
  void Admit(int fd, const sockaddr_in& peer);
  void HandleEvent(Connection& c, std::uint32_t events);
  void ReadRequest(Connection& c, std::uint32_t events);
  void Register(Connection& host);
  void Join(Connection& viewer, const std::string& id);
  // Gives up `c` (now part of a pair) without closing its socket.
  void Release(Connection& c);
  // Stops counting the connections of the pairs the pumps have ended.
  void ForgetEndedPairs();
  // Stops counting one connection from `address` against the limits.
  void Forget(in_addr_t address);
  void ExpireDeadlines();
  int MillisUntilNextDeadline() const;
  // Closes `c` after logging `why`.
  void Refuse(Connection& c, std::string_view why);
  void Close(Connection& c);
  // Takes `c` off the queues and the connection list (its socket stays);
  // `c` stays counted against the limits until Forget.
  void Detach(Connection& c);
  void Log(std::string_view line) const;

  RelayOptions options_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;
  int ended_fd_ = -1;  // Signalled when a pump has ended pairs.
  // Held open so an exhausted descriptor table can still shed a connection.
  int spare_fd_ = -1;

  // Connections counted against the limits: the ones below and those of
  // pairs that have not ended yet.
  std::size_t open_connections_ = 0;
  ConnectionList connections_;
  // Closed connections whose events may still be pending in this batch.
  ConnectionList closed_;
  // Connections still owing their line, oldest first (deadline order).
  std::list<Connection*> line_queue_;
  // Waiting Hosts, oldest first (deadline order).
  std::list<Connection*> waiting_queue_;
  std::unordered_map<std::string, Connection*> waiting_;
  std::unordered_map<in_addr_t, AddressCount> per_address_;

  // Source addresses of the connections of ended pairs, from the pumps.
  std::mutex ended_mutex_;
  std::vector<in_addr_t> ended_;
  mutable std::mutex log_mutex_;
  // Run only; the pumps end before Run returns.
  std::vector<std::unique_ptr<PairPump>> pumps_;
};

}  // namespace solvanexus::relay

#endif  // SOLVANEXUS_RELAY_RELAY_SERVER_H_
