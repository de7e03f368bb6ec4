/*
 * Makes files of several kinds for the tests and describes what is on disk as text that can be
 * compared. The set-up helpers pass the result of their system calls to check(), which turns errno
 * into an exception. what_is_at() describes one path, and walked() and everything_at() build maps
 * from it for whole trees. A `scratch` object owns the directory, from mkdtemp() to its removal in
 * the destructor.
 */
#include "scratch.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace builtin_tree::testing {

namespace fs = std::filesystem;

namespace {

// Gives modes back to everything below `path` that a test took them from, so
// that the directory can be removed without root.
void make_removable(const fs::path& path) {
  struct stat st {};
  // lstat() keeps a link to a directory from being followed, so no mode outside the tree changes.
  // The directory's own mode is restored before it is listed, as listing and entering it need
  // those permissions.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(path, ignored)) {
    make_removable(e.path());
  }
}

}  // namespace

// errno is read here, so nothing that may change it can come between the failed call and this one.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_dir(const std::string& path, mode_t mode) {
  check(::mkdir(path.c_str(), mode) == 0, "mkdir " + path);
  check(::chmod(path.c_str(), mode) == 0, "chmod " + path);  // whatever the umask
}

void write_file(const std::string& path, std::string_view text, mode_t mode) {
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // mode is set.
  std::ofstream(path, std::ios::binary) << text;
  check(::chmod(path.c_str(), mode) == 0, "write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void make_symlink(const std::string& target, const std::string& path) {
  check(::symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
}

void make_fifo(const std::string& path) {
  check(::mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path);
}

void make_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // `>=` leaves room for the terminating null, which the copy below takes along: with a sun_path
  // of 108 bytes, the longest path is 107.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  check(fd >= 0, "socket");
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // close() may change errno, so bind()'s reason is kept for check().
  const int error_number = errno;
  ::close(fd);
  errno = error_number;
  check(bound, "bind " + path);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "(unresolved: " + path + ")";
  std::string out = real;
  // realpath() allocates the buffer when given a null one, and the caller must free it, here once
  // the text is copied.
  std::free(real);  // NOLINT(cppcoreguidelines-no-malloc)
  return out;
}

std::string what_is_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "dir";
  if (S_ISLNK(st.st_mode)) return "link -> " + fs::read_symlink(path).string();
  if (S_ISREG(st.st_mode)) return "file: " + read_file(path);
  return "other";
}

std::map<std::string, std::string> walked(const std::string& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not go into linked directories by default, so a link is one entry, with its
  // target.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    out.emplace(fs::relative(e.path(), dir).string(), what_is_at(e.path().string()));
  }
  return out;
}

std::map<std::string, std::string> everything_at(const std::string& path) {
  const auto described = [](const std::string& at) {
    std::string what = what_is_at(at);
    struct stat st {};
    // A file whose text is "dir" reads "file: dir", so only a real directory gets a time. The
    // nanoseconds are not padded: 12 s and 5 ns give "12.5", which serves for comparing, not as a
    // decimal number.
    if (what == "dir" && ::lstat(at.c_str(), &st) == 0) {
      what += " changed " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec);
    }
    return what;
  };
  std::map<std::string, std::string> out{{path, described(path)}};
  // A missing path or a link, even one to a directory, ends here with its single entry; iterating
  // over a missing path would throw.
  if (!fs::is_directory(fs::symlink_status(path))) return out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(path)) {
    out.emplace(e.path().string(), described(e.path().string()));
  }
  return out;
}

scratch::scratch() {
  std::string name = "/tmp/btg.XXXXXX";
  // mkdtemp() writes the chosen name over the X's, so it needs a buffer it can change.
  check(::mkdtemp(name.data()) != nullptr, "mkdtemp");
  root_ = real_path(name);
  // mkdtemp() makes the directory with mode 0700, which would keep nobody out.
  check(::chmod(root_.c_str(), 0755) == 0, "chmod " + root_);
}

scratch::~scratch() {
  // Must come first: entries cannot be removed from a directory without write permission.
  make_removable(root_);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

}  // namespace builtin_tree::testing
