#include "event_loop.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "connection.hpp"

namespace serve {

namespace {

using namespace std::chrono_literals;

// How often the deadlines are looked at, at most, and how long accepting
// waits after it ran out of descriptors or memory.
constexpr int tick_ms = 100;
constexpr std::chrono::milliseconds accept_pause = 100ms;

}  // namespace

event_loop::event_loop(int listener, const site& served)
    : epoll_(epoll_create1(EPOLL_CLOEXEC)),
      listener_(listener),
      served_(served),
      read_buffer_(read_buffer_size),
      now_(clock::now()),
      request_list_(10s),
      write_list_(30s),
      linger_list_(5s) {
  // Each new connection wakes one thread that waits, not all of them.
  epoll_event e{};
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.ptr = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &e);
}

event_loop::~event_loop() { close(epoll_); }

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

void event_loop::run() {
  std::array<epoll_event, 256> events{};
  while (true) {
    const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), tick_ms);
    now_ = clock::now();
    for (int i = 0; i < ready; ++i) {
      void* const target = events[static_cast<std::size_t>(i)].data.ptr;
      if (target == nullptr) {
        accept_one();
        continue;
      }
      auto* const c = static_cast<connection*>(target);
      // Closing the socket takes it out of the epoll set.
      if (!c->on_ready()) delete c;
    }
    sweep();
  }
}

// One connection a wake-up: while this thread serves it, the next wakes
// another thread, so that connections spread over the threads that have
// time for them.
void event_loop::accept_one() {
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors or memory: try again shortly rather than spin,
      // while the connections that hold them end.
      epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
      accepting_ = false;
      accept_again_ = now_ + accept_pause;
    }
    return;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto* const c = new connection(fd, *this);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.ptr = c;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) {
    delete c;
    return;
  }
  arm(*c, deadline::request);
}

void event_loop::sweep() {
  for (deadline_list* list : {&request_list_, &write_list_, &linger_list_}) {
    while (deadline_hook* due = list->due(now_)) delete static_cast<connection*>(due);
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
