/*
 * Speaks HTTP as plain bytes over a loopback socket. What is received goes through fill() into
 * pending_, and read_head() and the body readers cut their parts off its front, so bytes that
 * arrive beyond one response stay there for the next call. Calls must therefore follow the order
 * of the stream: a response's head first, then its body, then the next response. Each call with a
 * timeout turns it into one deadline at its start, which all its waits share.
 */
#include "raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

namespace {

using clock_type = std::chrono::steady_clock;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

// Waits for `events` on `fd` until `deadline`; false when they did not come.
bool wait_for(int fd, short events, clock_type::time_point deadline) {
  for (;;) {
    // Worked out anew each round, so that a poll() cut short by a signal does not lengthen the
    // wait. The cast truncates: with less than 1 ms left the count is 0 and the wait is over.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // Also true for an error or a hang-up, which the caller's send() or recv() then reports.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::optional<std::string> head_field(std::string_view head, std::string_view name) {
  std::string_view rest = head;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::size_t colon = line.find(':');
    // The status line "HTTP/1.1 200 OK" has no colon and is passed over here. The first field of
    // the name wins.
    if (colon == std::string_view::npos || !same_name(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> raw_response::field(std::string_view name) const {
  return head_field(head, name);
}

raw_connection::raw_connection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return;
  }
  // Set only once connected, so fd_ >= 0 means a connection was made.
  fd_ = fd;
}

// Leaves -1 behind, so that the destructor of the moved-from object does not close the descriptor,
// as when a vector of connections grows.
raw_connection::raw_connection(raw_connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

raw_connection::~raw_connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool raw_connection::send(std::string_view bytes, std::chrono::milliseconds timeout) const {
  const auto deadline = clock_type::now() + timeout;
  while (!bytes.empty()) {
    if (fd_ < 0 || !wait_for(fd_, POLLOUT, deadline)) return false;
    // The socket is a blocking one: without MSG_DONTWAIT a large send could outlast the deadline.
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that ends the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool raw_connection::readable() const {
  if (!pending_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return fd_ >= 0 && ::poll(&p, 1, 0) > 0;
}

bool raw_connection::fill(clock_type::time_point deadline) {
  std::array<char, 65536> buffer{};
  for (;;) {
    if (fd_ < 0 || !wait_for(fd_, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return false;
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<raw_response> raw_connection::read_head(clock_type::time_point deadline) {
  std::size_t end = 0;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return std::nullopt;
  }
  raw_response r;
  // Keeps the last field's CRLF and drops the blank line: for "HTTP/1.1 100 Continue" and its two
  // CRLFs, end is 21, the head is 23 characters and 25 leave pending_.
  r.head = pending_.substr(0, end + 2);
  pending_.erase(0, end + 4);
  // "HTTP/1.1 200 OK"
  const std::string_view line = r.head;
  // The status is at offsets 9 to 11, so 12 characters must be there before from_chars() reads
  // them.
  if (line.size() < 12 || !line.starts_with("HTTP/1.")) return std::nullopt;
  std::from_chars(line.data() + 9, line.data() + 12, r.status);
  return r;
}

std::optional<raw_response> raw_connection::read_response(bool head_only,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = clock_type::now() + timeout;
  std::optional<raw_response> r = read_head(deadline);
  if (!r) return std::nullopt;
  std::size_t length = 0;
  if (const std::optional<std::string> field = r->field("Content-Length")) {
    std::from_chars(field->data(), field->data() + field->size(), length);
  }
  // Such a response may state the length of a body that is not sent; waiting for it would take the
  // next response's bytes or run into the deadline.
  if (head_only || r->status == 304) length = 0;
  while (pending_.size() < length) {
    if (!fill(deadline)) return std::nullopt;
  }
  r->body = pending_.substr(0, length);
  pending_.erase(0, length);
  return r;
}

std::optional<raw_response> raw_connection::read_start(std::size_t bytes,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = clock_type::now() + timeout;
  std::optional<raw_response> r = read_head(deadline);
  if (!r) return std::nullopt;
  // Content-Length is not consulted: a body shorter than `bytes` gives nothing unless later bytes
  // make up the number.
  while (pending_.size() < bytes) {
    if (!fill(deadline)) return std::nullopt;
  }
  r->body = pending_.substr(0, bytes);
  pending_.erase(0, bytes);
  return r;
}

std::size_t raw_connection::read_body(std::size_t bytes, std::chrono::milliseconds timeout) {
  const auto deadline = clock_type::now() + timeout;
  std::size_t got = std::min(bytes, pending_.size());
  pending_.erase(0, got);
  std::array<char, 65536> buffer{};
  while (got < bytes) {
    if (fd_ < 0 || !wait_for(fd_, POLLIN, deadline)) break;
    const ssize_t n =
        ::recv(fd_, buffer.data(), std::min(buffer.size(), bytes - got), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool raw_connection::closed_by_server(std::chrono::milliseconds timeout) const {
  const auto deadline = clock_type::now() + timeout;
  std::array<char, 65536> buffer{};
  for (;;) {
    if (fd_ < 0 || !wait_for(fd_, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // 0 is an orderly end and a negative result an error such as a reset; both count as closed.
    if (got <= 0) return true;
  }
}
