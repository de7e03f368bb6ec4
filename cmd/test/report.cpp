#include "report.hpp"

#include <unistd.h>

#include <cerrno>

std::string report_line(builtin_tree::listing entries,
                        const std::optional<builtin_tree::path_error>& err) {
  std::string line = "[";
  for (const builtin_tree::entry& e : entries) {
    if (&e != entries.data()) line += ' ';
    line += e.name();
    if (e.is_dir()) line += '/';
  }
  line += "] ";
  line += err ? err->text() : "ok";
  line += '\n';
  return line;
}

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}
