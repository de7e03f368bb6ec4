/*
 * Once the temporary is open, one status carries the first failure through write, close and
 * rename.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace builtin_tree::gen {

namespace {

status write_all(int fd, std::string_view contents, const std::string& path) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so EIO stands in and the loop cannot spin.
    if (n <= 0) return failure{path, "cannot be written: " + system_reason(n < 0 ? errno : EIO)};
    // Writes may be short: after 4096 of 10000 bytes, 5904 remain.
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

status write_whole(const std::string& path, std::string_view contents) {
  const std::string temporary = path + ".tmp";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return failure{path, "cannot be written: " + system_reason(errno)};
  status s = write_all(fd, contents, path);
  // Closed even after a failed write; delayed write errors can surface here, before the rename
  // replaces the old file.
  if (::close(fd) != 0 && !s) s = failure{path, "cannot be written: " + system_reason(errno)};
  if (!s && std::rename(temporary.c_str(), path.c_str()) != 0) {
    s = failure{path, "cannot be written: " + system_reason(errno)};
  }
  if (s) ::unlink(temporary.c_str());
  return s;
}

}  // namespace builtin_tree::gen
