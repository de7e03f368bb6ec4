/*
 * Runs a poll loop on one background thread that accepts loopback connections, gathers each one's
 * bytes up to a blank line, stores the head and sends a fixed empty response. The constructor
 * readies the pipe and the listener before it starts the thread; stop() writes to the pipe, joins
 * the thread and only then closes those descriptors. The thread alone writes `heads_`, and stop()
 * reads it after the join, so no lock is needed.
 */
#include "recording_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view empty_page =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct connection {
  int fd = -1;
  std::string received;  // the request's bytes so far
};

// Reads what came on `c`; once its head is whole, keeps it in `heads` and
// answers it. False when `c` is done with: answered, or closed or broken
// by the client.
bool take(connection& c, std::vector<std::string>& heads) {
  std::array<char, 4096> chunk{};
  // MSG_DONTWAIT because accepted sockets are blocking: a read with nothing there must not stall
  // the one thread.
  const ssize_t got = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EINTR;
  if (got == 0) return false;
  c.received.append(chunk.data(), static_cast<std::size_t>(got));
  const std::size_t end = c.received.find("\r\n\r\n");
  if (end == std::string::npos) return true;
  // `end + 2` keeps the last line's CRLF and drops the blank line's: for "GET / HTTP/1.1\r\n\r\n",
  // `end` is 14 and 16 bytes are kept.
  heads.push_back(c.received.substr(0, end + 2));
  static_cast<void>(::send(c.fd, empty_page.data(), empty_page.size(), MSG_NOSIGNAL));
  return false;
}

}  // namespace

recording_server::recording_server() {
  if (::pipe2(wake_.data(), O_CLOEXEC) != 0) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    if (fd >= 0) ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

recording_server::~recording_server() { static_cast<void>(stop()); }

void recording_server::serve() {
  std::vector<connection> open;
  for (;;) {
    // Rebuilt each round: the pipe at 0, the listener at 1, `open[i]` at i + 2.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const connection& c : open) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    // From the last, so that erasing one leaves the others' places as in fds.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (fds[i + 2].revents == 0 || take(open[i], heads_)) continue;
      ::close(open[i].fd);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[1].revents != 0) {
      // Accepted after the loop above, as a connection added before it would have no entry in
      // `fds`.
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) open.push_back({fd, {}});
    }
  }
  for (const connection& c : open) ::close(c.fd);
}

std::vector<std::string> recording_server::stop() {
  // A second call, such as the destructor's, finds no thread to join and the descriptors at -1,
  // and returns the same heads.
  if (thread_.joinable()) {
    static_cast<void>(::write(wake_[1], "x", 1));
    thread_.join();
  }
  const auto close_once = [](int& fd) {
    if (fd >= 0) ::close(std::exchange(fd, -1));
  };
  close_once(listener_);
  for (int& fd : wake_) close_once(fd);
  return heads_;
}
