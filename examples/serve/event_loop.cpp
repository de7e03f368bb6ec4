#include "event_loop.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "connection.hpp"

namespace serve {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds request_deadline = 10s;
constexpr std::chrono::seconds write_deadline = 30s;
constexpr std::chrono::seconds linger_deadline = 5s;
// How often the deadlines are looked at, at most, and how long accepting
// waits after it ran out of descriptors or memory.
constexpr int tick_ms = 100;
constexpr std::chrono::milliseconds accept_pause = 100ms;
// The most connections taken from the queue at one wake-up, so that a burst
// of them holds up the requests of this thread's others for little.
constexpr int accept_batch = 64;
// The memory of closed connections goes back to the system once a thread
// has at most half the connections it had, and 16 fewer, at most once a
// second: the allocator would keep it otherwise, for the connections that
// may come.
constexpr std::size_t trim_after_closing = 16;
constexpr std::chrono::seconds trim_pause = 1s;

}  // namespace

event_loop::event_loop(int listener, const site& served)
    : epoll_(epoll_create1(EPOLL_CLOEXEC)),
      listener_(listener),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      served_(served),
      read_buffer_(read_buffer_size),
      now_(clock::now()),
      request_list_(request_deadline),
      write_list_(write_deadline),
      linger_list_(linger_deadline) {
  // Each new connection wakes one thread that waits, not all of them.
  epoll_event e{};
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &e);
  e.events = EPOLLIN;
  e.data.ptr = &wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
}

event_loop::~event_loop() {
  close(wake_);
  close(epoll_);
}

void event_loop::adopt(int fd) {
  {
    const std::lock_guard<std::mutex> lock(adopted_mutex_);
    adopted_.push_back(fd);
  }
  const std::uint64_t one = 1;
  static_cast<void>(write(wake_, &one, sizeof one));
}

void event_loop::watch(connection& c, bool for_writing) const noexcept {
  epoll_event e{};
  e.events = for_writing ? EPOLLOUT : EPOLLIN;
  e.data.ptr = &c;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd(), &e);
}

void event_loop::arm(connection& c, deadline d) noexcept {
  switch (d) {
    case deadline::request:
      return request_list_.push_back(c, now_);
    case deadline::write:
      return write_list_.push_back(c, now_);
    case deadline::linger:
      return linger_list_.push_back(c, now_);
  }
}

void event_loop::run(std::span<event_loop* const> loops) {
  std::array<epoll_event, 256> events{};
  while (true) {
    const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), tick_ms);
    now_ = clock::now();
    for (int i = 0; i < ready; ++i) {
      void* const target = events[static_cast<std::size_t>(i)].data.ptr;
      if (target == nullptr) {
        accept_all(loops);
      } else if (target == &wake_) {
        take_adopted();
      } else {
        auto* const c = static_cast<connection*>(target);
        // Closing the socket takes it out of the epoll set.
        if (!c->on_ready()) drop(c);
      }
    }
    sweep();
  }
}

void event_loop::accept_all(std::span<event_loop* const> loops) {
  for (int i = 0; i < accept_batch; ++i) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory: try again shortly rather than
        // spin, while the connections that hold them end.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
        accepting_ = false;
        accept_again_ = now_ + accept_pause;
      }
      return;
    }
    // This thread where it is among those with the fewest.
    event_loop* least = this;
    for (event_loop* loop : loops) {
      if (loop->connections_.load(std::memory_order_relaxed) <
          least->connections_.load(std::memory_order_relaxed)) {
        least = loop;
      }
    }
    least->connections_.fetch_add(1, std::memory_order_relaxed);
    if (least == this) {
      start(fd);
    } else {
      least->adopt(fd);
    }
  }
}

void event_loop::take_adopted() {
  std::uint64_t count = 0;
  static_cast<void>(read(wake_, &count, sizeof count));
  std::vector<int> fds;
  {
    const std::lock_guard<std::mutex> lock(adopted_mutex_);
    fds.swap(adopted_);
  }
  for (const int fd : fds) start(fd);
}

void event_loop::drop(connection* c) noexcept {
  delete c;
  connections_.fetch_sub(1, std::memory_order_relaxed);
}

void event_loop::start(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto* const c = new connection(fd, *this);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.ptr = c;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) return drop(c);
  arm(*c, deadline::request);
}

void event_loop::sweep() {
  for (deadline_list* list : {&request_list_, &write_list_, &linger_list_}) {
    while (deadline_hook* due = list->take_due(now_)) drop(static_cast<connection*>(due));
  }
  const std::size_t open = connections_.load(std::memory_order_relaxed);
  peak_ = std::max(peak_, open);
  if (open <= peak_ / 2 && peak_ - open >= trim_after_closing && now_ >= trimmed_ + trim_pause) {
    malloc_trim(0);
    peak_ = open;
    trimmed_ = now_;
  }
  if (!accepting_ && now_ >= accept_again_) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.ptr = nullptr;
    accepting_ = epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &e) == 0;
    if (!accepting_) accept_again_ = now_ + accept_pause;
  }
}

}  // namespace serve
