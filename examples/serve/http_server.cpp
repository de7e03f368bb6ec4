#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "event_loop.hpp"
#include "program_file.hpp"

namespace serve {

namespace {

// The CPUs this process may run on, which taskset may have narrowed.
unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// A listening socket on 127.0.0.1:`port`, non-blocking, or -1. SO_REUSEADDR
// alone: a restarted server takes its port back at once, and a second
// server is refused a port in use.
int listen_on(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own type
  const auto* const generic = reinterpret_cast<const sockaddr*>(&address);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, generic, sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own type
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

bool serve_http(const builtin_tree::tree& tree, const options& opts, std::uint16_t port,
                const std::function<void(std::uint16_t)>& listening) {
  const int listener = listen_on(port);
  if (listener < 0) return false;
  // A client that goes away while sendfile() writes to it is an error of
  // that call, not a signal that ends the server.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  listening(port_of(listener));

  // This frame outlives every thread, as none of them returns.
  const program_file file;
  const site served{tree, opts, file};
  std::vector<std::unique_ptr<event_loop>> loops;
  std::vector<event_loop*> all;
  for (unsigned i = 0; i < usable_cpus(); ++i) {
    all.push_back(loops.emplace_back(std::make_unique<event_loop>(listener, served)).get());
  }
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::thread([&all, i] { all[i]->run(all); }).detach();
  }
  all[0]->run(all);
}

}  // namespace serve
