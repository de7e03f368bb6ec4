// The program's own file, where the tree's bytes lie too: a large body is
// sent from there with sendfile(), as a server sends a file from disk,
// without a copy through the program's memory.
#ifndef EXAMPLES_SERVE_PROGRAM_FILE_HPP
#define EXAMPLES_SERVE_PROGRAM_FILE_HPP

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace serve {

class program_file {
 public:
  // Opens the running program's file (/proc/self/exe) and finds its
  // read-only segments, those whose bytes in memory are the file's own,
  // which it checks at each segment's ends. Where it cannot, it holds no
  // segment, and offset_of() finds nothing.
  program_file();
  program_file(const program_file&) = delete;
  program_file& operator=(const program_file&) = delete;
  ~program_file();

  [[nodiscard]] int fd() const noexcept { return fd_; }
  // Where in the file `bytes` lie, when all of them lie in one of those
  // segments; nothing otherwise.
  [[nodiscard]] std::optional<off_t> offset_of(std::string_view bytes) const noexcept;

  struct segment {
    std::uintptr_t start = 0;  // in memory
    std::uintptr_t end = 0;
    off_t offset = 0;  // of start, in the file
  };

 private:
  int fd_ = -1;
  std::vector<segment> segments_;
};

}  // namespace serve

#endif  // EXAMPLES_SERVE_PROGRAM_FILE_HPP
