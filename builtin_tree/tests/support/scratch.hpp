// A scratch directory made afresh for each case of the generator's tests, and
// what the cases make in it and read back. Set-up steps throw, so that a
// failed one ends its case with the reason.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_SCRATCH_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_SCRATCH_HPP

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace builtin_tree::testing {

// Throws `what` with errno's reason unless `ok`.
void check(bool ok, const std::string& what);

void make_dir(const std::string& path, mode_t mode = 0755);
void write_file(const std::string& path, std::string_view text, mode_t mode = 0644);
[[nodiscard]] std::string read_file(const std::string& path);
void make_symlink(const std::string& target, const std::string& path);
void make_fifo(const std::string& path);
// A bound socket, which leaves its file behind when closed.
void make_socket(const std::string& path);

// what_is_at() `path` and at every path below it, by path; a directory's
// with the time of its last change, which making and removing a file in it
// changes.
[[nodiscard]] std::map<std::string, std::string> everything_at(const std::string& path);

// Each path below `dir`, relative to it, with what_is_at() it: a directory
// as a walk of the disk finds it, to compare with what a tree held.
[[nodiscard]] std::map<std::string, std::string> walked(const std::string& dir);

// The names in `dir`, sorted.
[[nodiscard]] std::vector<std::string> names_in(const std::string& dir);

// `path` with every link resolved, or a text that says it is not.
[[nodiscard]] std::string real_path(const std::string& path);

// What is at `path`, not following a link, with a link's target and a
// regular file's bytes: "fifo", "link -> x", "dir", "file: bytes".
[[nodiscard]] std::string what_is_at(const std::string& path);

// A fresh directory under /tmp, removed with everything in it. Short, since a
// socket's whole path must fit in sun_path. Open to all, for runs as nobody.
class scratch {
 public:
  scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch();

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
  }

 private:
  std::string root_;
};

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_SCRATCH_HPP
