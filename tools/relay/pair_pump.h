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
  bool ready = false;  // On the pump's ready list.
  std::list<RelayedPair>::iterator self;
};

// One event-loop thread that copies bytes for the pairs given to it (edge-
// triggered epoll, splice through each direction's pipe). A readiness event
// only puts its pair on a ready list; the list is served round-robin and a
// pair moves at most 64 KiB per direction per turn before it goes to the
// back, so a bulk stream never holds the thread while another pair's few
// bytes wait.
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
  enum class Turn { kIdle, kMore, kEnded };

  void Run();
  void TakeIncoming();
  void MarkReady(RelayedPair& pair);
  Turn Serve(RelayedPair& pair);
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
  std::deque<RelayedPair*> ready_;

  std::thread thread_;
};

}  // namespace solvanexus::relay

#endif  // SOLVANEXUS_RELAY_PAIR_PUMP_H_
