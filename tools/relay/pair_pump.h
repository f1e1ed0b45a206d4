#ifndef SOLVANEXUS_RELAY_PAIR_PUMP_H_
#define SOLVANEXUS_RELAY_PAIR_PUMP_H_

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace solvanexus::relay {

// The two connections of a paired Host and Viewer, handed from the thread
// that paired them to the PairPump that copies between them until the end.
struct RelayedPair {
  struct Side {
    int fd = -1;
    in_addr_t address = 0;
    std::string peer;
    // The direction from this side to the other: a pipe holding `in_pipe`
    // bytes read from `fd` and not yet written on.
    int pipe_read = -1;
    int pipe_write = -1;
    std::size_t pipe_capacity = 0;
    std::size_t in_pipe = 0;
    bool eof = false;             // `fd` has delivered its end of stream.
    bool shut = false;            // ...and the other's sending side is shut.
    std::uint64_t forwarded = 0;  // Bytes written to the other side.
    // The pump's: the pair, and whether this direction is on a ready list.
    RelayedPair* pair = nullptr;
    bool ready = false;
  };

  RelayedPair() = default;
  RelayedPair(const RelayedPair&) = delete;
  RelayedPair& operator=(const RelayedPair&) = delete;
  // Closes every descriptor still open.
  ~RelayedPair();

  // "<why> (Host <peer> sent N bytes, Viewer <peer> sent M bytes)".
  std::string Summary(std::string_view why) const;

  std::string id;
  Side host;
  Side viewer;
  std::list<RelayedPair>::iterator self;
};

// One event-loop thread that copies bytes for the pairs given to it (edge-
// triggered epoll, splice through each direction's pipe). A readiness event
// only puts a direction on one of two ready lists: small when at most 4 KiB
// wait to go (socket and pipe), bulk otherwise. Each round serves every
// small direction once, then bulk directions in turn until about one turn's
// bytes have moved, and looks for new events again; a direction reads and
// writes at most 32 KiB each per turn and goes to the back of the bulk list
// when more is left. So a click's few bytes wait behind at most about two bulk
// turns, and a bulk direction waits at most one round of small ones per turn
// ahead of it.
class PairPump {
 public:
  // `log` gets one line per ended pair and `ended` the pair after that;
  // both are called on the pump's thread.
  PairPump(std::function<void(std::string_view)> log,
           std::function<void(const RelayedPair&)> ended);
  // Stops the thread and closes the pairs it still has, without logging.
  ~PairPump();
  PairPump(const PairPump&) = delete;
  PairPump& operator=(const PairPump&) = delete;

  // Takes over the one pair in `pair`; any thread.
  void Add(std::list<RelayedPair> pair);

  // Pairs given and not yet ended.
  std::size_t load() const { return load_; }

 private:
  using Side = RelayedPair::Side;

  void Run();
  void TakeIncoming();
  void OnEvent(Side& side, std::uint32_t events);
  // Puts the direction from `from` on the ready list its waiting bytes
  // choose, unless it is on one.
  void MarkReady(Side& from);
  // One turn of the direction from `from`; returns the larger of the bytes
  // it read and wrote.
  std::size_t Serve(Side& from);
  void End(RelayedPair& pair, std::string_view why);

  const std::function<void(std::string_view)> log_;
  const std::function<void(const RelayedPair&)> ended_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<std::size_t> load_{0};

  std::mutex mutex_;  // Guards the two below.
  std::list<RelayedPair> incoming_;
  bool stopping_ = false;

  // Pump thread only.
  std::list<RelayedPair> pairs_;
  // Directions with bytes to move, by the side they come from.
  std::deque<Side*> small_;
  std::deque<Side*> bulk_;

  std::thread thread_;
};

}  // namespace solvanexus::relay

#endif  // SOLVANEXUS_RELAY_PAIR_PUMP_H_
