#include "relay/pair_pump.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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
// Bytes one direction may read per turn: a few tens of microseconds of
// copying, so a ready pair waits at most that long per pair ahead of it.
constexpr std::size_t kTurnBytes = 64 << 10;

// Moves what it can from `from` to `to`, reading at most kTurnBytes; sets
// `more` when it stopped at that limit. False on a socket error.
bool Pump(RelayedPair::Side& from, RelayedPair::Side& to, bool& more) {
  constexpr unsigned kFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
  std::size_t budget = kTurnBytes;
  bool progressed = true;
  while (progressed && budget > 0) {
    progressed = false;
    if (!from.eof && from.in_pipe < from.pipe_capacity) {
      const ssize_t n =
          splice(from.fd, nullptr, from.pipe_write, nullptr,
                 std::min(from.pipe_capacity - from.in_pipe, budget), kFlags);
      if (n > 0) {
        from.in_pipe += static_cast<std::size_t>(n);
        budget -= static_cast<std::size_t>(n);
        progressed = true;
      } else if (n == 0) {
        from.eof = true;
      } else if (errno == EINTR) {
        progressed = true;
      } else if (errno != EAGAIN) {
        return false;
      }
    }
    if (from.in_pipe > 0) {
      const ssize_t n =
          splice(from.pipe_read, nullptr, to.fd, nullptr, from.in_pipe, kFlags);
      if (n > 0) {
        from.in_pipe -= static_cast<std::size_t>(n);
        from.forwarded += static_cast<std::uint64_t>(n);
        progressed = true;
      } else if (n < 0 && errno == EINTR) {
        progressed = true;
      } else if (n == 0 || errno != EAGAIN) {
        return false;
      }
    }
  }
  if (budget == 0) more = true;
  if (from.eof && from.in_pipe == 0 && !from.shut) {
    shutdown(to.fd, SHUT_WR);
    from.shut = true;
  }
  return true;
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
    const int n =
        epoll_wait(epoll_fd_, events, kEventBatch, ready_.empty() ? -1 : 0);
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
        MarkReady(*static_cast<RelayedPair*>(events[i].data.ptr));
      }
    }
    // One turn for each pair ready now; those with more to move go to the
    // back, behind pairs that became ready meanwhile.
    for (std::size_t turns = ready_.size(); turns > 0; --turns) {
      RelayedPair& pair = *ready_.front();
      ready_.pop_front();
      switch (Serve(pair)) {
        case Turn::kIdle:
          pair.ready = false;
          break;
        case Turn::kMore:
          ready_.push_back(&pair);
          break;
        case Turn::kEnded:
          break;
      }
    }
  }
}

void PairPump::TakeIncoming() {
  while (!incoming_.empty()) {
    RelayedPair& pair = incoming_.front();
    pair.self = incoming_.begin();
    pairs_.splice(pairs_.end(), incoming_, incoming_.begin());
    // Edge-triggered: bytes either side sent before the pair came here
    // raised edges that are spent, so every new pair gets a first turn.
    epoll_event event{EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET,
                      {.ptr = &pair}};
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, pair.host.fd, &event) != 0 ||
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, pair.viewer.fd, &event) != 0) {
      End(pair, "closed ID " + pair.id + " on a connection error");
      continue;
    }
    MarkReady(pair);
  }
}

void PairPump::MarkReady(RelayedPair& pair) {
  if (pair.ready) return;
  pair.ready = true;
  ready_.push_back(&pair);
}

PairPump::Turn PairPump::Serve(RelayedPair& pair) {
  bool more = false;
  if (!Pump(pair.host, pair.viewer, more) ||
      !Pump(pair.viewer, pair.host, more)) {
    End(pair, "closed ID " + pair.id + " on a connection error");
    return Turn::kEnded;
  }
  if (pair.host.shut && pair.viewer.shut) {
    End(pair, "closed ID " + pair.id);
    return Turn::kEnded;
  }
  return more ? Turn::kMore : Turn::kIdle;
}

void PairPump::End(RelayedPair& pair, std::string_view why) {
  log_(pair.Summary(why));
  ended_(pair);
  --load_;
  // Closing the descriptors takes them out of the epoll set.
  pairs_.erase(pair.self);
}

}  // namespace solvanexus::relay
