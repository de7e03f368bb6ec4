// A client of the tests' own over a plain socket to 127.0.0.1: it sends
// exactly the bytes it is given, when it is told to, and reads a response
// of the server's as bytes. Every wait is bounded.
#ifndef EXAMPLES_SERVE_TESTS_RAW_CLIENT_HPP
#define EXAMPLES_SERVE_TESTS_RAW_CLIENT_HPP

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The value of the field `name` (in any letter case) in the head of a
// request or a response, or nothing.
[[nodiscard]] std::optional<std::string> head_field(std::string_view head, std::string_view name);

struct raw_response {
  int status = 0;
  std::string head;  // the status line and the fields, up to the blank line
  std::string body;

  // The value of the field `name` (in any letter case), or nothing.
  [[nodiscard]] std::optional<std::string> field(std::string_view name) const;
};

class raw_connection {
 public:
  // Connects to 127.0.0.1 at `port`; connected() tells whether it did.
  explicit raw_connection(int port);
  raw_connection(raw_connection&& other) noexcept;
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;
  raw_connection& operator=(raw_connection&&) = delete;
  ~raw_connection();

  [[nodiscard]] bool connected() const { return fd_ >= 0; }

  // Sends all of `bytes` within `timeout`; false when it could not.
  bool send(std::string_view bytes,
            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Whether the server has sent something not yet read, or closed.
  [[nodiscard]] bool readable() const;

  // Reads one response: its head, then as many bytes of body as its
  // Content-Length says (none for a HEAD's, or a 304's); nothing when it
  // does not come whole within `timeout`.
  [[nodiscard]] std::optional<raw_response> read_response(
      bool head_only = false, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Reads the head of a response and up to `bytes` of its body, and leaves
  // the rest unread.
  [[nodiscard]] std::optional<raw_response> read_start(
      std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Reads and counts the bytes that come until `bytes` have, within `timeout`.
  [[nodiscard]] std::size_t read_body(std::size_t bytes, std::chrono::milliseconds timeout);

  // Whether the server closes the connection (an end or a reset) within
  // `timeout`, discarding what comes before.
  [[nodiscard]] bool closed_by_server(std::chrono::milliseconds timeout) const;

 private:
  // Appends to pending_ what comes within the time left; false at the end
  // of the stream, an error, or the deadline.
  bool fill(std::chrono::steady_clock::time_point deadline);
  std::optional<raw_response> read_head(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
};

#endif  // EXAMPLES_SERVE_TESTS_RAW_CLIENT_HPP
