/*
 * Opens the writing end of a FIFO without hanging when no reader comes, then feeds it and closes
 * it. The descriptor passes from fifo_writer through the caller to fill_fifo, which closes it even
 * when a write fails.
 */
#include "fifo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

#include "scratch.hpp"

namespace builtin_tree::testing {

int fifo_writer(const std::string& path) {
  int fd = -1;
  for (int i = 0; i < 60000 && fd < 0; ++i) {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails with ENXIO while nobody reads; any other error will
    // not pass by waiting.
    if (fd < 0 && errno != ENXIO) break;
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  check(fd >= 0, "open " + path + " for writing: no reader came");
  // Clears O_NONBLOCK, so that bytes beyond the pipe's capacity wait for the reader instead of
  // failing with EAGAIN.
  check(::fcntl(fd, F_SETFL, 0) == 0, "fcntl " + path);
  return fd;
}

void fill_fifo(int fd, std::string_view bytes) {
  bool written = true;
  while (written && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    written = n > 0;
    if (written) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  check(written, "write to a FIFO");
}

}  // namespace builtin_tree::testing
