/*
 * Runs the relay's front end on one thread. It accepts TCP connections, reads each request line
 * and parks registered Hosts under fresh IDs. When a Viewer joins, it moves both descriptors into
 * a RelayedPair for the least-loaded PairPump. Each Connection sits in connections_, queued by
 * deadline in line_queue_ or waiting_queue_, and per_address_ counts open and waiting ones per
 * source address. A closed Connection moves to closed_ and is freed only after its event batch,
 * because later events may still point at it. Pairs stay counted until a pump reports them through
 * ended_fd_. Start precedes Run, and Stop works from any thread.
 */
#include "relay/relay_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "relay/relay_protocol.h"

namespace solvanexus::relay {
namespace {

// Tags of the descriptors in the epoll set that are no connection.
char kListenTag;
// Only the addresses of these tags matter: they are the epoll data pointers that tell these
// descriptors apart from Connection pointers.
char kStopTag;
char kEndedTag;

// The listener is level-triggered, so connections left after one batch are reported again on the
// next wait rather than starving the other events.
constexpr int kAcceptBatch = 64;
constexpr int kEventBatch = 256;

// Reads errno when called, so it must run before anything else that can change errno.
std::string ErrnoText(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string PeerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// For example 8000 ms gives "8 s" and 1500 ms gives "1500 ms".
std::string Seconds(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                        : std::to_string(ms) + " ms";
}

// Sends a short reply whole or not at all: the socket's send buffer is empty
// at this point, so a partial send only happens to a broken connection.
bool SendReply(int fd, std::string_view reply) {
  // A send interrupted by a signal is retried.
  ssize_t sent;
  do {
    sent = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(reply.size());
}

void SetSocketOptions(int fd) {
  // The stream carries input events and acknowledgements: no coalescing.
  // Keep-alive probes end pairs and waits whose peer vanished silently.
  const int one = 1, idle = 60, interval = 10, count = 6;
  // With these values a silent peer is dropped about 120 s after traffic stops: 60 s idle, then 6
  // unanswered probes 10 s apart.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

// `self` lets Detach splice the node into closed_ without a search.
struct RelayServer::Connection {
  int fd = -1;
  in_addr_t address = 0;
  std::string peer;
  State state = State::kLine;
  ConnectionList::iterator self;
  // Position in line_queue_ (kLine) or waiting_queue_ (kWaiting).
  std::list<Connection*>::iterator queued_at;
  Clock::time_point deadline;
  std::string id;  // kWaiting.
};

// Both eventfds exist before Start, so Stop has a descriptor to write to at any time. If only one
// of them opened, it is closed before throwing.
RelayServer::RelayServer(RelayOptions options) : options_(std::move(options)) {
  stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ended_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop_fd_ < 0 || ended_fd_ < 0) {
    for (int fd : {stop_fd_, ended_fd_}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error(ErrnoText("eventfd"));
  }
}

// Close moves each connection to closed_, so the loop ends when connections_ is empty, and
// clearing closed_ then frees them.
RelayServer::~RelayServer() {
  while (!connections_.empty()) Close(connections_.front());
  closed_.clear();
  for (int fd : {listen_fd_, epoll_fd_, stop_fd_, ended_fd_, spare_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void RelayServer::Start() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + options_.address);
  }
  listen_fd_ =
      socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (listen_fd_ < 0) throw std::runtime_error(ErrnoText("socket"));
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const std::string where =
      options_.address + ":" + std::to_string(options_.port);
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0 ||
      listen(listen_fd_, SOMAXCONN) != 0) {
    throw std::runtime_error(ErrnoText("cannot listen on " + where));
  }
  socklen_t size = sizeof address;
  // Reads back the bound port, which matters when port 0 let the system pick one.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);

  // A reserved descriptor that Shed gives up to accept and drop a connection when the process is
  // out of descriptors.
  spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) throw std::runtime_error(ErrnoText("epoll"));
  epoll_event listen_event{EPOLLIN, {.ptr = &kListenTag}};
  epoll_event stop_event{EPOLLIN, {.ptr = &kStopTag}};
  epoll_event ended_event{EPOLLIN, {.ptr = &kEndedTag}};
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &listen_event) != 0 ||
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &stop_event) != 0 ||
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, ended_fd_, &ended_event) != 0) {
    throw std::runtime_error(ErrnoText("epoll"));
  }
  Log("listening on " + options_.address + ":" + std::to_string(port_));
}

void RelayServer::Stop() {
  const std::uint64_t one = 1;
  // Adds to the eventfd counter, which stays readable until read, so a stop arriving at any point
  // is seen on the next wait.
  [[maybe_unused]] ssize_t ignored = write(stop_fd_, &one, sizeof one);
}

void RelayServer::Run() {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Pump threads created below inherit this mask, so a splice or write on a closed socket there
  // does not raise SIGPIPE for the process.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);

  // Started with SIGPIPE blocked, which they inherit.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min<std::size_t>(processors, options_.max_threads);
  for (std::size_t i = 0; i < threads; ++i) {
    pumps_.push_back(std::make_unique<PairPump>(
        [this](std::string_view line) { Log(line); },
        [this](const RelayedPair& pair) {
          {
            // Runs on the pump's thread. Both addresses are queued under the mutex, and the
            // eventfd wakes this thread to Forget them.
            std::lock_guard lock(ended_mutex_);
            ended_.push_back(pair.host.address);
            ended_.push_back(pair.viewer.address);
          }
          const std::uint64_t one = 1;
          [[maybe_unused]] ssize_t ignored = write(ended_fd_, &one, sizeof one);
        }));
  }

  epoll_event events[kEventBatch];
  bool stopping = false;
  while (!stopping) {
    // With no pending deadline the timeout is -1 and the wait blocks until an event.
    const int n =
        epoll_wait(epoll_fd_, events, kEventBatch, MillisUntilNextDeadline());
    // On EINTR n is negative, so the loop below does nothing and deadlines are still checked.
    if (n < 0 && errno != EINTR) {
      Log(ErrnoText("epoll_wait failed"));
      break;
    }
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &kListenTag) {
        Accept();
      } else if (tag == &kStopTag) {
        stopping = true;
      } else if (tag == &kEndedTag) {
        ForgetEndedPairs();
      } else {
        Connection& c = *static_cast<Connection*>(tag);
        // A connection closed earlier in this batch is still alive in closed_ but marked kClosed,
        // so its late event is skipped.
        if (c.state != State::kClosed) HandleEvent(c, events[i].events);
      }
    }
    ExpireDeadlines();
    closed_.clear();
  }

  Log("stopping: closing " + std::to_string(open_connections_) +
      " connections");
  // Destroying the pumps stops their threads and closes their pairs without ended callbacks.
  pumps_.clear();
  while (!connections_.empty()) Close(connections_.front());
  closed_.clear();
  // Drop a SIGPIPE raised meanwhile so restoring the mask does not deliver it.
  const timespec no_wait{};
  // Drains every pending SIGPIPE without waiting.
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  Log("stopped");
}

void RelayServer::Accept() {
  for (int i = 0; i < kAcceptBatch; ++i) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer),
                           &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Admit(fd, peer);
      continue;
    }
    // The accept queue is empty.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Shed frees one slot to take and close a queued connection; false means nothing was taken and
    // retrying would spin.
    if (errno == EMFILE || errno == ENFILE) {
      // A full table fails accept even with nothing queued: stop at the
      // first shedding attempt that finds no connection.
      if (!Shed()) return;
      continue;
    }
    // Failures tied to one connection or to a signal; the next one is tried.
    if (errno == ECONNABORTED || errno == EINTR || errno == EPROTO) continue;
    Log(ErrnoText("accept failed"));
    return;
  }
}

bool RelayServer::Shed() {
  // Takes the connection with the spare descriptor and drops it, so the
  // listener does not stay readable for ever.
  if (spare_fd_ < 0) {
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (spare_fd_ < 0) return false;
  }
  // The freed slot is the one the accept below needs.
  close(spare_fd_);
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int shed = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer),
                           &size, SOCK_CLOEXEC);
  if (shed >= 0) close(shed);
  // Reopened whether or not the accept worked, ready for the next shortage.
  spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (shed < 0) return false;
  Log("refused " + PeerText(peer) + ": out of file descriptors");
  return true;
}

void RelayServer::Admit(int fd, const sockaddr_in& peer) {
  // Indexing creates a zeroed entry for a new address. A refusal erases it again when that address
  // has no open connection, so refused sources leave nothing behind.
  AddressCount& count = per_address_[peer.sin_addr.s_addr];
  const char* refusal = nullptr;
  if (open_connections_ >= options_.max_connections) {
    refusal = "server full";
  } else if (count.connections >= options_.max_connections_per_address) {
    refusal = "too many connections from this address";
  }
  if (refusal != nullptr) {
    if (count.connections == 0) per_address_.erase(peer.sin_addr.s_addr);
    Log("refused " + PeerText(peer) + ": " + refusal);
    close(fd);
    return;
  }
  SetSocketOptions(fd);
  Connection& c = connections_.emplace_back();
  c.self = std::prev(connections_.end());
  c.fd = fd;
  c.address = peer.sin_addr.s_addr;
  c.peer = PeerText(peer);
  c.deadline = Clock::now() + options_.line_limit;
  c.queued_at = line_queue_.insert(line_queue_.end(), &c);
  // Counted before epoll_ctl, so Refuse on failure goes through Close and Forget with balanced
  // counts.
  ++count.connections;
  ++open_connections_;
  // Edge-triggered: a request line is peeked, not read, until it is whole,
  // and the bytes after it stay in the socket until pairing.
  epoll_event event{EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, {.ptr = &c}};
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
    Refuse(c, ErrnoText("epoll"));
  }
}

void RelayServer::HandleEvent(Connection& c, std::uint32_t events) {
  switch (c.state) {
    case State::kLine:
      ReadRequest(c, events);
      break;
    case State::kWaiting:
      // A waiting Host sends nothing the relay reads; its end of stream or
      // an error means it gave up.
      if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        Refuse(c, "Host left ID " + c.id + " before pairing");
      }
      break;
    case State::kClosed:
      break;
  }
}

void RelayServer::ReadRequest(Connection& c, std::uint32_t events) {
  char buffer[lan::kMaxRelayLine + 1];
  ssize_t n;
  do {
    // Peeks so that a partial line stays in the socket. Each later edge re-reads from the start,
    // up to one byte past the longest allowed line.
    n = recv(c.fd, buffer, sizeof buffer, MSG_PEEK);
  } while (n < 0 && errno == EINTR);
  // An edge with nothing to read, such as a write-ready edge.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    Refuse(c, n == 0 ? "closed before a request" : ErrnoText("receive failed"));
    return;
  }
  Request request = ParseRequest(std::string_view(buffer, n));
  switch (request.kind) {
    case RequestKind::kIncomplete:
      // Without a hangup more bytes may still come; with one, the line can never complete.
      if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        Refuse(c, "closed in the middle of a request");
      }
      return;
    case RequestKind::kTooLong:
      Refuse(c, "request line longer than " +
                    std::to_string(lan::kMaxRelayLine) + " characters");
      return;
    case RequestKind::kInvalid:
      Refuse(c, "invalid request");
      return;
    case RequestKind::kHost:
    case RequestKind::kJoin:
      break;
  }
  // Consume exactly the line; it is in the socket, so this cannot block.
  if (recv(c.fd, buffer, request.line_size, 0) !=
      static_cast<ssize_t>(request.line_size)) {
    Refuse(c, ErrnoText("receive failed"));
    return;
  }
  if (request.kind == RequestKind::kHost) {
    Register(c);
    // The end of stream that came with the line will not be reported again.
    if (c.state == State::kWaiting &&
        (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
      Refuse(c, "Host left ID " + c.id + " before pairing");
    }
  } else {
    Join(c, request.id);
  }
}

void RelayServer::Register(Connection& host) {
  // The entry exists because this connection is counted.
  AddressCount& count = per_address_[host.address];
  if (count.waiting >= options_.max_waiting_per_address) {
    Refuse(host, "too many waiting Hosts from this address");
    return;
  }
  std::string id;
  try {
    // Draws again on a collision with an ID that is already waiting.
    do {
      id = NewId();
    } while (waiting_.contains(id));
  } catch (const std::runtime_error& error) {
    Refuse(host, error.what());
    return;
  }
  // The reply goes first. If it fails, the connection is still kLine and is logged as refused.
  if (!SendReply(host.fd, IdReply(id))) {
    Refuse(host, ErrnoText("sending the ID failed"));
    return;
  }
  line_queue_.erase(host.queued_at);
  host.state = State::kWaiting;
  host.id = id;
  host.deadline = Clock::now() + options_.wait_limit;
  // Every Host waits the same wait_limit from the moment it is appended, so this queue stays in
  // deadline order, which lets ExpireDeadlines look only at its front.
  host.queued_at = waiting_queue_.insert(waiting_queue_.end(), &host);
  waiting_.emplace(id, &host);
  ++count.waiting;
  Log("Host " + host.peer + " waits as ID " + id);
}

void RelayServer::Join(Connection& viewer, const std::string& id) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end()) {
    Refuse(viewer, "no Host waiting under ID " + id);
    return;
  }
  Connection& host = *found->second;
  // A one-node list, so Add can take the node and the pair never moves.
  std::list<RelayedPair> one(1);
  RelayedPair& pair = one.front();
  pair.id = id;
  const std::pair<Connection*, RelayedPair::Side*> sides[] = {
      {&host, &pair.host}, {&viewer, &pair.viewer}};
  for (auto [from, side] : sides) {
    side->fd = from->fd;
    side->address = from->address;
    side->peer = from->peer;
    // Release takes the connection out of epoll and the queues without closing its descriptor,
    // which now belongs to the pair. Its address counts stay until the pair ends. For the Host
    // this also erases its entry in waiting_.
    Release(*from);
  }
  for (RelayedPair::Side* side : {&pair.host, &pair.viewer}) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      // `one` is destroyed on return, and the pair closes every descriptor still open, so only the
      // counts are released here.
      Log(pair.Summary(ErrnoText("pairing ID " + id + " failed: pipe")));
      Forget(pair.host.address);
      Forget(pair.viewer.address);
      return;
    }
    side->pipe_read = fds[0];
    side->pipe_write = fds[1];
    // The kernel may give less (an unprivileged user's pipe quota) or round
    // up to a power of two; whatever it gives works.
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(options_.pipe_size));
    // A failed F_GETPIPE_SZ returns -1, which the max turns into 4096.
    side->pipe_capacity =
        static_cast<std::size_t>(std::max(fcntl(fds[1], F_GETPIPE_SZ), 4096));
  }
  // If the Host's reply fails, the Viewer is sent nothing.
  if (!SendReply(pair.host.fd, lan::kRelayPairedReply) ||
      !SendReply(pair.viewer.fd, lan::kRelayPairedReply)) {
    Log(pair.Summary(ErrnoText("pairing ID " + id + " failed")));
    Forget(pair.host.address);
    Forget(pair.viewer.address);
    return;
  }
  Log("paired ID " + id + ": Host " + pair.host.peer + ", Viewer " +
      pair.viewer.peer);
  // Picks the pump with the fewest pairs; on a tie the first one wins.
  PairPump& pump = **std::min_element(
      pumps_.begin(), pumps_.end(),
      [](const auto& a, const auto& b) { return a->load() < b->load(); });
  pump.Add(std::move(one));
}

void RelayServer::Release(Connection& c) {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.fd = -1;
  Detach(c);
}

void RelayServer::ForgetEndedPairs() {
  std::uint64_t count;
  // Reading resets the eventfd counter. Addresses pushed after the swap below wake this thread
  // again.
  [[maybe_unused]] ssize_t ignored = read(ended_fd_, &count, sizeof count);
  std::vector<in_addr_t> ended;
  {
    std::lock_guard lock(ended_mutex_);
    // Swapping keeps the lock held only for an exchange of buffers.
    ended.swap(ended_);
  }
  for (in_addr_t address : ended) Forget(address);
}

void RelayServer::Forget(in_addr_t address) {
  const auto count = per_address_.find(address);
  // Expects an entry for `address`, and erases it with its last connection.
  if (--count->second.connections == 0) per_address_.erase(count);
  --open_connections_;
}

void RelayServer::ExpireDeadlines() {
  const Clock::time_point now = Clock::now();
  // Refuse removes the front through Close and Detach, so each pass advances. Both queues are in
  // deadline order, so the first unexpired entry ends the scan.
  while (!line_queue_.empty() && line_queue_.front()->deadline <= now) {
    Refuse(*line_queue_.front(),
           "no request line within " + Seconds(options_.line_limit));
  }
  while (!waiting_queue_.empty() && waiting_queue_.front()->deadline <= now) {
    Connection& host = *waiting_queue_.front();
    Refuse(host, "ID " + host.id + " expired after " +
                     Seconds(options_.wait_limit) + " without a Viewer");
  }
}

int RelayServer::MillisUntilNextDeadline() const {
  Clock::time_point next = Clock::time_point::max();
  if (!line_queue_.empty()) next = line_queue_.front()->deadline;
  if (!waiting_queue_.empty()) {
    next = std::min(next, waiting_queue_.front()->deadline);
  }
  if (next == Clock::time_point::max()) return -1;
  // Rounds up so the wait does not wake just before the deadline and spin. For example 0.3 ms left
  // waits 1 ms, and a past deadline gives 0.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

void RelayServer::Refuse(Connection& c, std::string_view why) {
  // Before the request line is complete the connection is refused; after that it is closed.
  Log(std::string(c.state == State::kLine ? "refused " : "closed ") + c.peer +
      ": " + std::string(why));
  Close(c);
}

void RelayServer::Close(Connection& c) {
  // Returns early on a closed connection, so a second Close has no effect.
  if (c.state == State::kClosed) return;
  if (c.state == State::kLine) {
    // Read what was only peeked, so the close is an orderly end of stream
    // rather than a reset that may overtake it.
    char unread[lan::kMaxRelayLine + 1];
    [[maybe_unused]] ssize_t ignored =
        recv(c.fd, unread, sizeof unread, MSG_DONTWAIT);
  }
  // Detach must run before Forget, because Forget can erase the address entry that Detach
  // decrements for a waiting Host.
  close(c.fd);
  // Before Forget, which drops the address's entry with its last connection.
  Detach(c);
  Forget(c.address);
}

void RelayServer::Detach(Connection& c) {
  if (c.state == State::kLine) line_queue_.erase(c.queued_at);
  if (c.state == State::kWaiting) {
    waiting_queue_.erase(c.queued_at);
    waiting_.erase(c.id);
    // The connection is still counted, so its address has an entry.
    --per_address_.find(c.address)->second.waiting;
  }
  c.state = State::kClosed;
  // Keeps the object alive in closed_ until the loop clears it, so pointers from the current batch
  // stay valid.
  closed_.splice(closed_.end(), connections_, c.self);
}

void RelayServer::Log(std::string_view line) const {
  // Pump threads log through this too, so lines from different threads are serialized.
  std::lock_guard lock(log_mutex_);
  if (options_.log) {
    options_.log(line);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(line.size()),
               line.data());
}

}  // namespace solvanexus::relay
