// One thread of the server: its own epoll instance, its connections and
// their deadlines. A connection is given at its start to the thread that
// has the fewest, by whichever thread accepted it from the listening socket
// that all share, and stays there: no lock or hand-off between threads is on
// a request's path, and the load spreads evenly however the kernel wakes the
// threads to accept.
#ifndef EXAMPLES_SERVE_EVENT_LOOP_HPP
#define EXAMPLES_SERVE_EVENT_LOOP_HPP

#include <builtin_tree/tree.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "deadline_list.hpp"
#include "program_file.hpp"
#include "serve_tree.hpp"

namespace serve {

class connection;

// What every thread serves, and from where.
struct site {
  const builtin_tree::tree& tree;
  const options& opts;
  const program_file& file;
};

class event_loop {
 public:
  using clock = std::chrono::steady_clock;

  // The deadlines a connection waits against, one at a time.
  enum class deadline {
    request,  // for a whole request, or a body after a 100 (Continue)
    write,    // for each write of a response to go on
    linger,   // for a client to stop sending, after a refusal
  };

  // `listener` is a non-blocking listening socket; the loop takes no
  // ownership of it.
  event_loop(int listener, const site& served);
  event_loop(const event_loop&) = delete;
  event_loop& operator=(const event_loop&) = delete;
  ~event_loop();

  // Serves until the process ends, sharing new connections with `loops`
  // (this one among them).
  [[noreturn]] void run(std::span<event_loop* const> loops);

  // Takes the connected socket `fd` to serve, from any thread.
  void adopt(int fd);

  // For the connections.
  [[nodiscard]] const site& served() const noexcept { return served_; }
  // This thread's buffer for a connection's bytes while it reads them.
  [[nodiscard]] std::span<char> read_buffer() noexcept { return read_buffer_; }
  // This thread's buffer for a response's head while it is sent.
  [[nodiscard]] std::string& head_buffer() noexcept { return head_buffer_; }
  // Watches `c`'s socket for writing room, or else for bytes to read.
  void watch(connection& c, bool for_writing) const noexcept;
  // Puts `c` at the back of the deadline's list, due its delay from now.
  void arm(connection& c, deadline d) noexcept;

 private:
  void accept_all(std::span<event_loop* const> loops);
  void start(int fd);
  void take_adopted();
  void drop(connection* c) noexcept;
  void sweep();

  int epoll_;
  int listener_;
  // Written to by another thread when it adopts a connection for this one.
  int wake_;
  std::mutex adopted_mutex_;
  std::vector<int> adopted_;
  std::atomic<std::size_t> connections_ = 0;
  const site& served_;
  std::vector<char> read_buffer_;
  std::string head_buffer_;
  clock::time_point now_;
  // When accepting, refused for want of descriptors or memory, starts again.
  clock::time_point accept_again_{};
  bool accepting_ = true;
  // The most connections since the allocator last gave memory back, and when.
  std::size_t peak_ = 0;
  clock::time_point trimmed_{};
  deadline_list request_list_;
  deadline_list write_list_;
  deadline_list linger_list_;
};

}  // namespace serve

#endif  // EXAMPLES_SERVE_EVENT_LOOP_HPP
