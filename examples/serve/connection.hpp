// One client's connection: it reads requests, answers each from the tree,
// and keeps the bounds and deadlines that hostile clients meet. It runs on
// its event_loop's thread alone.
//
// A request in one read, with a plain head (request_head.hpp), is read where
// it lies and answered at once; any other goes through request_parser. The
// response's head is laid out in the thread's buffer and sent with its body
// in one call, a large body from the program's file with sendfile(). What
// the socket does not take at once waits for it to drain, with the rest of
// the head kept and the body's place in the tree.
#ifndef EXAMPLES_SERVE_CONNECTION_HPP
#define EXAMPLES_SERVE_CONNECTION_HPP

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "deadline_list.hpp"
#include "held_bytes.hpp"
#include "request_parser.hpp"
#include "serve_tree.hpp"

namespace serve {

class event_loop;

// The bounds on a request.
inline constexpr request_limits limits{};
// Room for a whole head at its limit, and for what a client sends after it
// before the server reads it.
inline constexpr std::size_t read_buffer_size = limits.header + std::size_t{16} * 1024;

class connection : public deadline_hook {
 public:
  // Takes `fd`, a connected non-blocking socket that the loop watches for
  // bytes to read, and closes it when destroyed.
  connection(int fd, event_loop& loop) noexcept;
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  ~connection();

  [[nodiscard]] int fd() const noexcept { return fd_; }
  // Does what the socket's readiness lets it do; false when the connection
  // is over, to be destroyed.
  [[nodiscard]] bool on_ready();

 private:
  enum class phase : std::uint8_t { reading, writing, lingering };
  // What follows the response being sent.
  enum class then : std::uint8_t { read_next, read_body, close, linger };
  enum class progress : std::uint8_t { done, blocked, failed };

  bool read();
  // Copies the bytes held for later to the start of `buffer`, the thread's
  // read buffer, and returns how many.
  std::size_t take_held(std::span<char> buffer) const noexcept;
  // Serves the requests in `data` (the thread's read buffer), and keeps
  // what is left of them for later.
  bool serve_bytes(char* data, std::size_t size);
  // One step of request_parser over `data`; false when the connection is
  // over.
  bool parse(char*& data, std::size_t& size, bool& waiting);
  bool answer_continue();
  bool refuse(int status);
  bool respond(const response& r, bool head, int version, bool keep_alive);
  bool send_response();
  bool after_response();
  progress write_some();
  bool discard();

  int fd_;
  event_loop& loop_;
  phase phase_ = phase::reading;
  then then_ = then::read_next;
  // Whether the client may still be sending what the server did not read.
  bool unread_ = false;
  bool watching_writes_ = false;
  held_bytes held_;
  std::unique_ptr<request_parser> parser_;
  // What is left to send of the response: its head (in the thread's buffer
  // while it is sent at once, else in held_head_) and its body (in the tree,
  // or static), and the body's place in the program's file, or -1 where it
  // is written from memory.
  std::string held_head_;
  std::string_view head_left_;
  std::string_view body_left_;
  off_t file_offset_ = -1;
};

}  // namespace serve

#endif  // EXAMPLES_SERVE_CONNECTION_HPP
