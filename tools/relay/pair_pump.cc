#include "relay/pair_pump.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace solvanexus::relay {
namespace {

char kWakeTag;

constexpr int kEventBatch = 256;
// Bytes one direction may read per turn: some microseconds of copying, so
// a ready direction waits at most that long per bulk turn ahead of it.
// 16 KiB cost a third more processor time per byte; 64 KiB doubled the tail
// of small bytes behind bulk bursts compared with 32 KiB.
constexpr std::size_t kTurnBytes = 32 << 10;
// At most this many bytes waiting make a direction small.
constexpr std::size_t kSmallBytes = 4 << 10;

struct Moved {
  std::size_t read = 0;
  std::size_t written = 0;
  bool more = false;  // Stopped at kTurnBytes.
  bool failed = false;
};

// Moves what it can from `from` to `to`, reading and writing at most
// kTurnBytes each: a reader that stalled leaves a full pipe, and draining
// it whole would hold the thread for that long.
Moved Pump(RelayedPair::Side& from, RelayedPair::Side& to) {
  constexpr unsigned kFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
  Moved moved;
  bool progressed = true;
  while (progressed && moved.read < kTurnBytes && moved.written < kTurnBytes) {
    progressed = false;
    if (!from.eof && from.in_pipe < from.pipe_capacity) {
      const ssize_t n = splice(
          from.fd, nullptr, from.pipe_write, nullptr,
          std::min(from.pipe_capacity - from.in_pipe, kTurnBytes - moved.read),
          kFlags);
      if (n > 0) {
        from.in_pipe += static_cast<std::size_t>(n);
        moved.read += static_cast<std::size_t>(n);
        progressed = true;
      } else if (n == 0) {
        from.eof = true;
      } else if (errno == EINTR) {
        progressed = true;
      } else if (errno != EAGAIN) {
        moved.failed = true;
        return moved;
      }
    }
    if (from.in_pipe > 0) {
      const ssize_t n =
          splice(from.pipe_read, nullptr, to.fd, nullptr,
                 std::min(from.in_pipe, kTurnBytes - moved.written), kFlags);
      if (n > 0) {
        from.in_pipe -= static_cast<std::size_t>(n);
        moved.written += static_cast<std::size_t>(n);
        from.forwarded += static_cast<std::uint64_t>(n);
        progressed = true;
      } else if (n < 0 && errno == EINTR) {
        progressed = true;
      } else if (n == 0 || errno != EAGAIN) {
        moved.failed = true;
        return moved;
      }
    }
  }
  moved.more = moved.read >= kTurnBytes || moved.written >= kTurnBytes;
  if (from.eof && from.in_pipe == 0 && !from.shut) {
    shutdown(to.fd, SHUT_WR);
    from.shut = true;
  }
  return moved;
}

RelayedPair::Side& Other(RelayedPair::Side& side) {
  RelayedPair& pair = *side.pair;
  return &side == &pair.host ? pair.viewer : pair.host;
}

// Bytes read from `from` and not yet written on, and those in its socket.
std::size_t Waiting(const RelayedPair::Side& from) {
  int readable = 0;
  if (from.eof || ioctl(from.fd, FIONREAD, &readable) != 0) readable = 0;
  return from.in_pipe + static_cast<std::size_t>(std::max(readable, 0));
}

}  // namespace

RelayedPair::~RelayedPair() {
  for (const Side* side : {&host, &viewer}) {
    for (int fd : {side->fd, side->pipe_read, side->pipe_write}) {
      if (fd >= 0) close(fd);
    }
  }
}

std::string RelayedPair::Summary(std::string_view why) const {
  return std::string(why) + " (Host " + host.peer + " sent " +
         std::to_string(host.forwarded) + " bytes, Viewer " + viewer.peer +
         " sent " + std::to_string(viewer.forwarded) + " bytes)";
}

PairPump::PairPump(std::function<void(std::string_view)> log,
                   std::function<void(const RelayedPair&)> ended)
    : log_(std::move(log)), ended_(std::move(ended)) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event wake{EPOLLIN, {.ptr = &kWakeTag}};
  if (epoll_fd_ < 0 || wake_fd_ < 0 ||
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake) != 0) {
    const std::string reason = std::strerror(errno);
    for (int fd : {epoll_fd_, wake_fd_}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("pair thread: " + reason);
  }
  thread_ = std::thread([this] { Run(); });
}

PairPump::~PairPump() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(epoll_fd_);
  close(wake_fd_);
}

void PairPump::Add(std::list<RelayedPair> pair) {
  ++load_;
  {
    std::lock_guard lock(mutex_);
    incoming_.splice(incoming_.end(), pair);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(wake_fd_, &one, sizeof one);
}

void PairPump::Run() {
  epoll_event events[kEventBatch];
  for (;;) {
    const bool ready = !small_.empty() || !bulk_.empty();
    const int n = epoll_wait(epoll_fd_, events, kEventBatch, ready ? 0 : -1);
    if (n < 0 && errno != EINTR) {
      log_(std::string("epoll_wait failed: ") + std::strerror(errno));
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr == &kWakeTag) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t ignored = read(wake_fd_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        TakeIncoming();
      } else {
        OnEvent(*static_cast<Side*>(events[i].data.ptr), events[i].events);
      }
    }
    // Every small direction ready now gets a turn (one with more left goes
    // to the bulk list); then bulk ones until a turn's bytes have moved.
    while (!small_.empty()) {
      Side& from = *small_.front();
      small_.pop_front();
      Serve(from);
    }
    for (std::size_t moved = 0; moved < kTurnBytes && !bulk_.empty();) {
      Side& from = *bulk_.front();
      bulk_.pop_front();
      moved += Serve(from);
    }
  }
}

void PairPump::TakeIncoming() {
  while (!incoming_.empty()) {
    RelayedPair& pair = incoming_.front();
    pair.self = incoming_.begin();
    pairs_.splice(pairs_.end(), incoming_, incoming_.begin());
    bool added = true;
    for (Side* side : {&pair.host, &pair.viewer}) {
      side->pair = &pair;
      epoll_event event{EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET,
                        {.ptr = side}};
      added =
          added && epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, side->fd, &event) == 0;
    }
    if (!added) {
      End(pair, "closed ID " + pair.id + " on a connection error");
      continue;
    }
    // Edge-triggered: bytes either side sent before the pair came here
    // raised edges that are spent, so each direction gets a first turn.
    MarkReady(pair.host);
    MarkReady(pair.viewer);
  }
}

void PairPump::OnEvent(Side& side, std::uint32_t events) {
  Side& other = Other(side);
  const bool broken = events & (EPOLLERR | EPOLLHUP);
  // New bytes or the end of stream to pass on from `side`.
  if (broken || (events & (EPOLLIN | EPOLLRDHUP))) MarkReady(side);
  // Room again in `side` for what waits in the other direction's pipe.
  if (broken || ((events & EPOLLOUT) && other.in_pipe > 0)) MarkReady(other);
}

void PairPump::MarkReady(Side& from) {
  if (from.ready) return;
  from.ready = true;
  (Waiting(from) <= kSmallBytes ? small_ : bulk_).push_back(&from);
}

std::size_t PairPump::Serve(Side& from) {
  from.ready = false;
  RelayedPair& pair = *from.pair;
  const Moved moved = Pump(from, Other(from));
  if (moved.failed) {
    End(pair, "closed ID " + pair.id + " on a connection error");
  } else if (pair.host.shut && pair.viewer.shut) {
    End(pair, "closed ID " + pair.id);
  } else if (moved.more) {
    from.ready = true;
    bulk_.push_back(&from);
  }
  return std::max(moved.read, moved.written);
}

void PairPump::End(RelayedPair& pair, std::string_view why) {
  log_(pair.Summary(why));
  ended_(pair);
  --load_;
  for (Side* side : {&pair.host, &pair.viewer}) {
    if (!side->ready) continue;
    std::erase(small_, side);
    std::erase(bulk_, side);
  }
  // Closing the descriptors takes them out of the epoll set.
  pairs_.erase(pair.self);
}

}  // namespace solvanexus::relay
