// hold_connections PORT COUNT: opens COUNT connections to 127.0.0.1:PORT,
// sends on each the first half of a request whose head would be 7 KB, and
// holds them: it prints "holding COUNT" once all are open, and on a line
// from standard input (or its end) closes them all and prints "closed". A
// client that leaves a server holding half a head on each of many
// connections, for memory.sh to look at the server's memory meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t head_size = 7000;

// COUNT and a few more descriptors, where the limits let it.
void allow_descriptors(std::size_t count) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t wanted = count + 64;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  if (limit.rlim_max < wanted) limit.rlim_max = wanted;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int connect_to(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own type
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

template <class T>
bool parse(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::size_t count = 0;
  if (argc != 3 || !parse(argv[1], port) || !parse(argv[2], count)) {
    std::cerr << "usage: hold_connections PORT COUNT\n";
    return 2;
  }
  allow_descriptors(count);
  std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
  half.append(head_size / 2 - half.size(), 'x');
  std::vector<int> held;
  held.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = connect_to(port);
    if (fd < 0 ||
        send(fd, half.data(), half.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(half.size())) {
      std::cerr << "hold_connections: connection " << i << " failed\n";
      return 1;
    }
    held.push_back(fd);
  }
  std::cout << "holding " << held.size() << std::endl;
  std::string line;
  std::getline(std::cin, line);
  for (const int fd : held) close(fd);
  std::cout << "closed" << std::endl;
  return 0;
}
