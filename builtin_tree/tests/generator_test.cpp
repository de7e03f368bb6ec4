// The generator as a build runs it: a child process on real directories, made
// afresh for each case in a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../src/path_hash.hpp"  // the index's hash, to find paths that meet in it
#include "consumers/dump.hpp"    // escaped(), as dump_t prints paths and contents
#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using builtin_tree::testing::found;
using builtin_tree::testing::run;
using builtin_tree::testing::run_options;
using builtin_tree::testing::run_result;

using namespace std::string_literals;

const std::string generator = BUILTIN_TREE_GENERATOR;

run_options in_dir(const std::string& cwd, bool as_nobody = false) {
  run_options o;
  o.cwd = cwd;
  o.drop_root = as_nobody;
  return o;
}

// Set-up steps throw, so that a failed one ends its case with the reason.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_dir(const std::string& path, mode_t mode = 0755) {
  check(::mkdir(path.c_str(), mode) == 0, "mkdir " + path);
  check(::chmod(path.c_str(), mode) == 0, "chmod " + path);  // whatever the umask
}

void write_file(const std::string& path, std::string_view text, mode_t mode = 0644) {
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

// The FIFO at `path` open for writing, once a reader has opened it. Gives up
// after a minute without one, rather than hang the test.
int fifo_writer(const std::string& path) {
  int fd = -1;
  for (int i = 0; i < 60000 && fd < 0; ++i) {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0 && errno != ENXIO) break;
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  check(fd >= 0, "open " + path + " for writing: no reader came");
  check(::fcntl(fd, F_SETFL, 0) == 0, "fcntl " + path);
  return fd;
}

// Writes `bytes` to the FIFO `fd`, and closes it.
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

// Waits until the clock that Linux times files by, which may lag the fine
// one by a tick, has passed the fine clock's now: a file changed from then
// on is later than anything that read the fine clock before.
void wait_for_the_file_clock() {
  timespec fine{};
  ::clock_gettime(CLOCK_REALTIME, &fine);
  for (int i = 0; i < 100000; ++i) {
    timespec coarse{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    if (coarse.tv_sec > fine.tv_sec ||
        (coarse.tv_sec == fine.tv_sec && coarse.tv_nsec > fine.tv_nsec)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  throw std::runtime_error("the clock stands still");
}

bool older(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  check(::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0, "stat " + a + ", " + b);
  return sa.st_mtim.tv_sec < sb.st_mtim.tv_sec ||
         (sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec < sb.st_mtim.tv_nsec);
}

// A bound socket leaves its file behind when closed.
void make_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  check(fd >= 0, "socket");
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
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
  std::free(real);  // NOLINT(cppcoreguidelines-no-malloc)
  return out;
}

// Gives modes back to everything below `path` that a test took them from, so
// that the directory can be removed without root.
void make_removable(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(path, ignored)) {
    make_removable(e.path());
  }
}

// A fresh directory under /tmp, removed with everything in it. Short, since a
// socket's whole path must fit in sun_path. Open to all, for runs as nobody.
class scratch {
 public:
  scratch() {
    std::string name = "/tmp/btg.XXXXXX";
    check(::mkdtemp(name.data()) != nullptr, "mkdtemp");
    root_ = real_path(name);
    check(::chmod(root_.c_str(), 0755) == 0, "chmod " + root_);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    make_removable(root_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
  }

 private:
  std::string root_;
};

// in/d holds a file and a subdirectory with a file; in/plain is a regular
// file; out/ (open to all) holds the outputs of an earlier run.
void make_common_tree(const scratch& s) {
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  write_file(s.path("in/d/file.txt"), "file\n");
  make_dir(s.path("in/d/sub"));
  write_file(s.path("in/d/sub/inner.txt"), "inner\n");
  write_file(s.path("in/plain"), "plain\n");
  make_dir(s.path("out"), 0777);
  write_file(s.path("out/t.o"), "old");
  write_file(s.path("out/t.d"), "old");
}

// Run from the scratch directory.
const std::vector<std::string> standard_args = {
    "--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--base", "in", "--", "d"};

struct refusal {
  std::string label;
  std::function<void(const scratch&)> make;  // adds to the common tree
  std::vector<std::string> args;             // empty: standard_args
  std::string path;                          // as the message shows it
  bool path_in_scratch;                      // `path` is relative to the scratch root
  std::string reason;
  std::vector<std::string> kept = {};  // what is left in out/
  bool as_nobody = false;              // for permission cases: root reads anything
};

// The generator fails with status 1 and exactly the expected line, and leaves
// in out/ only what it was not told to write (no output, no old output, no
// temporary file); a command line it does not understand touches nothing.
void expect_refusal(const refusal& c, const scratch& s) {
  // The unprivileged user may not reach the build directory (a clone in a
  // private home directory): it runs a copy in the scratch directory.
  std::string program = generator;
  if (c.as_nobody) {
    program = s.path("builtin-tree-gen");
    fs::copy_file(generator, program);
    check(::chmod(program.c_str(), 0755) == 0, "chmod " + program);
  }
  std::vector<std::string> argv{program};
  const std::vector<std::string>& args = c.args.empty() ? standard_args : c.args;
  argv.insert(argv.end(), args.begin(), args.end());
  const run_result r = run(argv, in_dir(s.root(), c.as_nobody));
  const std::string shown = c.path_in_scratch ? s.path(c.path) : c.path;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "builtin-tree-gen: " + shown + ": " + c.reason + "\n");
  EXPECT_EQ(r.out, "");
  std::vector<std::string> kept = c.kept;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(s.path("out")), kept);
}

void expect_refusals(const std::vector<refusal>& cases) {
  for (const refusal& c : cases) {
    SCOPED_TRACE("case: " + c.label);
    try {
      const scratch s;
      make_common_tree(s);
      if (c.make) c.make(s);
      expect_refusal(c, s);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

std::vector<std::string> with_dirs(std::vector<std::string> dirs) {
  std::vector<std::string> args{"--variable", "t",      "--output", "out/t.o", "--depfile",
                                "out/t.d",    "--base", "in",       "--"};
  args.insert(args.end(), dirs.begin(), dirs.end());
  return args;
}

std::vector<std::string> with_variable(const std::string& variable) {
  return {"--variable", variable, "--output", "out/t.o", "--depfile",
          "out/t.d",    "--base", "in",       "--",      "d"};
}

constexpr std::string_view invalid_path_reason =
    "not a valid path: it must be relative, with no empty, \".\" or \"..\" element";

TEST(generator, refuses_entries_a_tree_cannot_hold) {
  expect_refusals({
      {"symbolic link to a file",
       [](const scratch& s) { make_symlink("file.txt", s.path("in/d/link")); },
       {},
       "in/d/link",
       true,
       "is a symbolic link, which cannot be embedded"},
      {"symbolic link to a directory, below a subdirectory",
       [](const scratch& s) { make_symlink("..", s.path("in/d/sub/up")); },
       {},
       "in/d/sub/up",
       true,
       "is a symbolic link, which cannot be embedded"},
      {"dangling symbolic link",
       [](const scratch& s) { make_symlink("nowhere", s.path("in/d/gone")); },
       {},
       "in/d/gone",
       true,
       "is a symbolic link, which cannot be embedded"},
      {"FIFO, its well-formed UTF-8 name shown as it is",
       [](const scratch& s) { make_fifo(s.path("in/d/fifo-\xc3\xa9")); },
       {},
       "in/d/fifo-\xc3\xa9",
       true,
       "is a FIFO, which cannot be embedded"},
      {"socket",
       [](const scratch& s) { make_socket(s.path("in/d/sock")); },
       {},
       "in/d/sock",
       true,
       "is a socket, which cannot be embedded"},
      {"name holding a newline, shown on one line",
       [](const scratch& s) { make_fifo(s.path("in/d/a\nb")); },
       {},
       "in/d/a\\nb",
       true,
       "is a FIFO, which cannot be embedded"},
      {"name that is not well-formed UTF-8",
       [](const scratch& s) { write_file(s.path("in/d/bad\xff"), "x"); },
       {},
       "in/d/bad\\xff",
       true,
       "name is not well-formed UTF-8, so no path could open it"},
      {"name not well-formed UTF-8 as a whole: every high byte escaped",
       [](const scratch& s) { make_dir(s.path("in/d/sub/\xc3\xa9\xff")); },
       {},
       "in/d/sub/\\xc3\\xa9\\xff",
       true,
       "name is not well-formed UTF-8, so no path could open it"},
      {"unreadable file",
       [](const scratch& s) { write_file(s.path("in/d/secret"), "x", 0); },
       {},
       "in/d/secret",
       true,
       "cannot be read: permission denied",
       {},
       true},
      {"unreadable subdirectory",
       [](const scratch& s) { make_dir(s.path("in/d/sub/locked"), 0); },
       {},
       "in/d/sub/locked",
       true,
       "cannot be read: permission denied",
       {},
       true},
      {"unreadable DIR",
       [](const scratch& s) { check(::chmod(s.path("in/d").c_str(), 0) == 0, "chmod"); },
       {},
       "in/d",
       true,
       "cannot be read: permission denied",
       {},
       true},
  });
}

TEST(generator, refuses_devices) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  struct device {
    const char* label;
    mode_t type;
    dev_t number;
  };
  for (const device& d : {device{"character device", S_IFCHR, makedev(1, 3)},
                          device{"block device", S_IFBLK, makedev(7, 0)}}) {
    SCOPED_TRACE(std::string("case: ") + d.label);
    const scratch s;
    make_common_tree(s);
    const std::string node = s.path("in/d/sub/dev");
    if (::mknod(node.c_str(), d.type | 0644, d.number) != 0) {
      GTEST_SKIP() << "mknod: " << std::strerror(errno);
    }
    expect_refusal({d.label, {}, {}, "in/d/sub/dev", true, "is a device, which cannot be embedded"},
                   s);
  }
}

TEST(generator, refuses_invalid_arguments) {
  std::vector<refusal> cases{
      {"missing DIR", {}, with_dirs({"missing"}), "in/missing", true, "no such file or directory"},
      {"DIR that is a regular file", {}, with_dirs({"plain"}), "in/plain", true, "not a directory"},
      {"DIR inside DIR",
       {},
       with_dirs({"d", "d/sub"}),
       "d/sub",
       false,
       "overlaps another directory to embed"},
      {"DIR around DIR",
       {},
       with_dirs({"d/sub", "d"}),
       "d",
       false,
       "overlaps another directory to embed"},
      {"the base and a DIR",
       {},
       with_dirs({".", "d"}),
       "d",
       false,
       "overlaps another directory to embed"},
      {"the same DIR twice",
       {},
       with_dirs({"d", "d"}),
       "d",
       false,
       "overlaps another directory to embed"},
      {"no DIR",
       {},
       with_dirs({}),
       "DIR",
       false,
       "at least one directory is required",
       {"t.o", "t.d"}},
      {"no --variable",
       {},
       {"--output", "out/t.o", "--depfile", "out/t.d", "--base", "in", "--", "d"},
       "--variable ",
       false,
       "must be a C++ identifier",
       {"t.o", "t.d"}},
      {"no --output",
       {},
       {"--variable", "t", "--base", "in", "--", "d"},
       "--output",
       false,
       "is required",
       {"t.o", "t.d"}},
      {"option without its value",
       {},
       {"--variable", "t", "--output", "out/t.o", "--base", "in", "d", "--depfile"},
       "--depfile",
       false,
       "needs a value",
       {"t.o", "t.d"}},
      {"unknown option",
       {},
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--frobnicate", "--base",
        "in", "--", "d"},
       "--frobnicate",
       false,
       "unknown option (see --help)",
       {"t.o", "t.d"}},
      {"unknown option before --output",
       {},
       {"--frobnicate", "--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--base",
        "in", "--", "d"},
       "--frobnicate",
       false,
       "unknown option (see --help)",
       {"t.o", "t.d"}},
      {"a digest it does not lay in",
       {},
       {"--variable", "t", "--output", "out/t.o", "--digest", "md5", "--base", "in", "d"},
       "--digest md5",
       false,
       "must be sha256",
       {"t.o", "t.d"}},
      {"no digest named \"none\"",
       {},
       {"--variable", "t", "--output", "out/t.o", "--digest", "none", "--base", "in", "d"},
       "--digest none",
       false,
       "must be sha256",
       {"t.o", "t.d"}},
      {"a digest for a shard",
       {},
       {"--shard", "out/p.0", "--digest", "sha256"},
       "--digest",
       false,
       "goes to --plan, whose plan the other steps follow",
       {"t.o", "t.d"}},
  };
  for (const char* dir : {"/abs", "a/../b", "a//b", "a/", "./a", "", "..", "d/."}) {
    cases.push_back({"DIR \"" + std::string(dir) + "\"",
                     {},
                     with_dirs({dir}),
                     dir,
                     false,
                     std::string(invalid_path_reason)});
  }
  cases.push_back({"DIR not well-formed UTF-8",
                   {},
                   with_dirs({"bad\xff"}),
                   "bad\\xff",
                   false,
                   std::string(invalid_path_reason)});
  for (const char* variable :
       {"1x", "a-b", "", "a b", "::x", "x::", "x:::y", "x:y", "x::1y", "x::::y", "std::x"}) {
    cases.push_back({"--variable \"" + std::string(variable) + "\"",
                     {},
                     with_variable(variable),
                     "--variable " + std::string(variable),
                     false,
                     "must be a C++ identifier",
                     {"t.o", "t.d"}});
  }
  // Keywords and alternative tokens, old and new, alone and as an element.
  for (const auto& [variable, keyword] : std::vector<std::pair<std::string, std::string>>{
           {"class", "class"},
           {"and", "and"},
           {"or", "or"},
           {"not", "not"},
           {"xor", "xor"},
           {"bitand", "bitand"},
           {"xor_eq", "xor_eq"},
           {"concept", "concept"},
           {"requires", "requires"},
           {"co_await", "co_await"},
           {"char8_t", "char8_t"},
           {"alignas", "alignas"},
           {"wchar_t", "wchar_t"},
           {"app::class", "class"},
           {"namespace::assets", "namespace"},
           {"app::int::x", "int"},
       }) {
    cases.push_back({"--variable \"" + variable + "\"",
                     {},
                     with_variable(variable),
                     "--variable " + variable,
                     false,
                     keyword + " is a C++ keyword",
                     {"t.o", "t.d"}});
  }
  expect_refusals(cases);
}

// Names like keywords, and those that only mean something in some places,
// are identifiers.
TEST(generator, takes_variables_that_are_not_keywords) {
  for (const char* variable : {"classy", "Class", "class_", "app::concepts", "final", "override",
                               "import", "module", "andor", "xor_", "co_awaits"}) {
    SCOPED_TRACE(std::string("case: ") + variable);
    const scratch s;
    make_common_tree(s);
    const run_result r = run({generator, "--variable", variable, "--output", s.path("out/t.o"),
                              "--base", s.path("in"), "--", "d"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// The command line as users expect of a command: usage with no arguments,
// help and version on standard output, "--name=value" for every option that
// takes a value and for no other.
TEST(generator, command_line_behaves_as_a_command) {
  const std::string usage = "usage: builtin-tree-gen --variable NAME --output FILE";
  struct command {
    std::vector<std::string> args;
    int status;
    std::string out;                        // what standard output starts with
    std::string err;                        // what standard error starts with
    std::vector<std::string> written = {};  // outputs made, in out/
  };
  const std::vector<command> commands{
      {{}, 2, "", usage},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--variable", "t", "-h"}, 0, usage, ""},
      {{"--version"}, 0, "builtin-tree-gen " BUILTIN_TREE_VERSION "\n", ""},
      {{"--help=x"}, 1, "", "builtin-tree-gen: --help=x: takes no value\n"},
      {{"--help="}, 1, "", "builtin-tree-gen: --help=: takes no value\n"},
      {{"--version=1"}, 1, "", "builtin-tree-gen: --version=1: takes no value\n"},
      {{"-h=x"}, 1, "", "builtin-tree-gen: -h=x: unknown option (see --help)\n"},
      {{"--frobnicate=1"},
       1,
       "",
       "builtin-tree-gen: --frobnicate=1: unknown option (see --help)\n"},
      {{"--variable=app::assets", "--output=out/t.o", "--depfile=out/t.d", "--base=in", "--", "d"},
       0,
       "",
       "",
       {"t.d", "t.d.links", "t.o"}},
      {{"--variable=t", "--output", "out/t.o", "--base=in", "d"}, 0, "", "", {"t.o"}},
      {{"--variable=app::x=y", "--output=out/t.o", "--base=in", "d"},
       1,
       "",
       "builtin-tree-gen: --variable app::x=y: must be a C++ identifier\n"},
      {{"--variable=", "--output=out/t.o", "--base=in", "d"},
       1,
       "",
       "builtin-tree-gen: --variable : must be a C++ identifier\n"},
      {{"--variable=t", "--output=", "--base=in", "d"},
       1,
       "",
       "builtin-tree-gen: --output: is required\n"},
  };
  for (const command& c : commands) {
    std::string label;
    for (const std::string& arg : c.args) label += " " + arg;
    SCOPED_TRACE("case:" + label);
    const scratch s;
    make_common_tree(s);
    check(::unlink(s.path("out/t.o").c_str()) == 0 && ::unlink(s.path("out/t.d").c_str()) == 0,
          "unlink");
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const run_result r = run(argv, in_dir(s.root()));
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_EQ(r.out.empty(), c.out.empty()) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.err.empty(), c.err.empty()) << r.err;
    EXPECT_EQ(names_in(s.path("out")), c.written);
  }
}

TEST(generator, refuses_outputs_it_cannot_write) {
  expect_refusals({
      {"output in a missing directory",
       {},
       {"--variable", "t", "--output", "out/none/t.o", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/none/t.o",
       false,
       "cannot be written: no such file or directory",
       {"t.o"}},
      // The source is written before the depfile is refused: it must go again.
      {"output a depfile cannot name",
       [](const scratch& s) { write_file(s.path("out/a:b.o"), "old"); },
       {"--variable", "t", "--output", "out/a:b.o", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/a:b.o",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      // Make would take these for a home directory, a member of an
      // archive, a pattern; Ninja would end the name at the quote.
      {"output starting with ~",
       {},
       {"--variable", "t", "--output", "~t.o", "--depfile", "out/t.d", "--base", "in", "--", "d"},
       "~t.o",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      {"output ending with )",
       {},
       {"--variable", "t", "--output", "out/t(o)", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/t(o)",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      {"output with [",
       {},
       {"--variable", "t", "--output", "out/[t].o", "--depfile", "out/t.d", "--base", "in", "--",
        "d"},
       "out/[t].o",
       false,
       "cannot be named in a depfile; choose a plainer output path",
       {"t.o"}},
      {"depfile with a quote",
       {},
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/it's.d", "--base", "in", "--",
        "d"},
       "out/it's.d",
       false,
       "cannot be named in a depfile; choose a plainer depfile path",
       {"t.d"}},
      {"depfile a depfile cannot name",
       {},
       {"--variable", "t", "--output", "out/t.o", "--depfile", "out/x:y.d", "--base", "in", "--",
        "d"},
       "out/x:y.d",
       false,
       "cannot be named in a depfile; choose a plainer depfile path",
       {"t.d"}},
      {"depfile link directory that is a file",
       [](const scratch& s) { write_file(s.path("out/t.d.links"), "x"); },
       {},
       "out/t.d.links",
       false,
       "is a regular file, not the directory of the depfile's links",
       {"t.d.links"}},
      // Nothing can be written there, the old outputs cannot go either; the
      // failed step itself makes the next build run it again.
      {"output directory not writable",
       [](const scratch& s) { check(::chmod(s.path("out").c_str(), 0555) == 0, "chmod"); },
       {},
       "out/t.o",
       false,
       "cannot be written: permission denied",
       {"t.o", "t.d"},
       true},
  });
}

// What is at `path`, not following a link, with a link's target and a
// regular file's bytes: "fifo", "link -> x", "dir", "file: bytes".
std::string what_is_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "dir";
  if (S_ISLNK(st.st_mode)) return "link -> " + fs::read_symlink(path).string();
  if (S_ISREG(st.st_mode)) return "file: " + read_file(path);
  return "other";
}

// An output is written only in place of a regular file: anything else that
// an output names is refused by name and left as it is, and the run writes
// none of its outputs, the depfile being the first.
TEST(generator, refuses_to_replace_what_is_not_a_regular_file) {
  struct thing {
    std::string label;
    std::function<void(const std::string&, const scratch&)> make;
    std::string kind;  // as the message says it
  };
  const std::vector<thing> things{
      {"FIFO", [](const std::string& at, const scratch&) { make_fifo(at); }, "a FIFO"},
      {"link to a file",
       [](const std::string& at, const scratch& s) {
         write_file(s.path("victim"), "victim");
         make_symlink(s.path("victim"), at);
       },
       "a symbolic link"},
      {"link to a directory",
       [](const std::string& at, const scratch& s) {
         make_dir(s.path("victim"));
         make_symlink(s.path("victim"), at);
       },
       "a symbolic link"},
      {"link to the null device",
       [](const std::string& at, const scratch&) { make_symlink("/dev/null", at); },
       "a symbolic link"},
      {"dangling link",
       [](const std::string& at, const scratch& s) { make_symlink(s.path("nowhere"), at); },
       "a symbolic link"},
      {"directory", [](const std::string& at, const scratch&) { make_dir(at); }, "a directory"},
  };
  // What is left in out/ besides the thing and the directories of links:
  // the old outputs that the run does not write, and its own that come
  // before the refused one. A depfile comes before what it is for.
  struct output {
    std::string label;
    std::string name;               // in out/, the steps' plan being out/p
    std::vector<std::string> args;  // empty: the plan step's
    std::vector<std::string> left;
  };
  const auto plan = [](const scratch& s) {
    return std::vector<std::string>{
        generator,    "--plan",    s.path("out/p"),   "--shards", "1", "--base",
        s.path("in"), "--depfile", s.path("out/p.d"), "--",       "d"};
  };
  const std::vector<std::string> shard_args{"--shard", "out/p.0", "--depfile", "out/p.0.d"};
  const std::vector<std::string> planned{"p", "p.0", "p.d", "p.stamp", "t.d", "t.o"};
  const auto and_ = [](std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<output> outputs{
      {"--output", "t.o", standard_args, {}},
      {"--depfile", "t.d", standard_args, {}},
      {"--plan's plan", "p", {}, {"p.0", "p.d", "t.d", "t.o"}},
      {"--plan's shard list", "p.0", {}, {"p.d", "t.d", "t.o"}},
      {"--plan's stamp", "p.stamp", {}, {"p", "p.0", "p.d", "t.d", "t.o"}},
      {"--plan's depfile", "p.d", {}, {"t.d", "t.o"}},
      {"--shard's contents", "p.0.contents", shard_args, planned},
      {"--shard's index", "p.0.index", shard_args, and_(planned, {"p.0.contents", "p.0.d"})},
      {"--shard's depfile", "p.0.d", shard_args, and_(planned, {"p.0.contents"})},
  };
  for (const output& o : outputs) {
    for (const thing& t : things) {
      SCOPED_TRACE("case: " + o.label + ", " + t.label);
      try {
        const scratch s;
        make_common_tree(s);
        const bool shard = o.name.starts_with("p.0.");
        if (shard) {
          ASSERT_EQ(run(plan(s)).exit_status, 0);
          for (const char* old : {"p.0.contents", "p.0.index", "p.0.d"}) {
            write_file(s.path("out/") + old, "old");
          }
        }
        const std::string at = s.path("out/" + o.name);
        std::error_code ignored;
        fs::remove(at, ignored);
        t.make(at, s);
        const std::string before = what_is_at(at);
        const std::string victim = what_is_at(s.path("victim"));
        std::vector<std::string> argv{generator};
        if (o.args.empty()) {
          argv = plan(s);
        } else {
          argv.insert(argv.end(), o.args.begin(), o.args.end());
        }
        const run_result r = run(argv, in_dir(s.root()));
        EXPECT_EQ(r.exit_status, 1);
        const std::string shown = o.args.empty() ? at : "out/" + o.name;
        EXPECT_EQ(r.err, "builtin-tree-gen: " + shown + ": is " + t.kind +
                             ", not a regular file that an output may replace\n");
        EXPECT_EQ(what_is_at(at), before);
        EXPECT_EQ(what_is_at(s.path("victim")), victim);
        std::vector<std::string> left;
        for (const std::string& name : names_in(s.path("out"))) {
          if (!name.ends_with(".links")) left.push_back(name);
        }
        std::erase(left, o.name);
        EXPECT_EQ(left, o.left);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// The directory of the depfile's links is never followed, and only the
// links the generator made there (named by digits) are removed from it.
TEST(generator, removes_only_its_own_links) {
  {
    SCOPED_TRACE("a link in place of the directory");
    const scratch s;
    make_common_tree(s);
    make_dir(s.path("victim"));
    write_file(s.path("victim/0"), "keep");
    make_symlink(s.path("victim/0"), s.path("victim/1"));
    make_symlink(s.path("victim"), s.path("out/t.d.links"));
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), standard_args.begin(), standard_args.end());
    const run_result r = run(argv, in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "builtin-tree-gen: out/t.d.links: is a symbolic link, not the directory of the "
              "depfile's links\n");
    EXPECT_EQ(names_in(s.path("victim")), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(read_file(s.path("victim/0")), "keep");
    EXPECT_EQ(what_is_at(s.path("victim/1")), "link -> " + s.path("victim/0"));
    EXPECT_EQ(what_is_at(s.path("out/t.d.links")), "link -> " + s.path("victim"));
  }
  {
    SCOPED_TRACE("a directory holding more than links of its own");
    const scratch s;
    make_common_tree(s);
    write_file(s.path("in/d/colon:"), "x");  // a name made into link 0
    make_dir(s.path("out/t.d.links"));
    write_file(s.path("out/t.d.links/notes"), "keep");
    write_file(s.path("out/t.d.links/5"), "keep");
    make_symlink(s.path("in/plain"), s.path("out/t.d.links/mine"));
    make_symlink(s.path("in/plain"), s.path("out/t.d.links/7"));
    make_symlink(s.path("in/plain"), s.path("out/t.d.links/0"));
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), standard_args.begin(), standard_args.end());
    const run_result r = run(argv, in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(names_in(s.path("out/t.d.links")),
              (std::vector<std::string>{"0", "5", "mine", "notes"}));
    EXPECT_EQ(read_file(s.path("out/t.d.links/notes")), "keep");
    EXPECT_EQ(read_file(s.path("out/t.d.links/5")), "keep");
    EXPECT_EQ(what_is_at(s.path("out/t.d.links/mine")), "link -> " + s.path("in/plain"));
    EXPECT_EQ(what_is_at(s.path("out/t.d.links/0")), "link -> " + s.path("in/d/colon:"));
  }
}

TEST(generator, write_cut_short_by_a_size_limit_leaves_nothing_behind) {
  const scratch s;
  make_common_tree(s);
  // A source of a few KiB: more than the 1 KiB the limit lets through.
  for (int i = 0; i < 40; ++i) write_file(s.path("in/d/f" + std::to_string(i)), "x");
  std::string command = "ulimit -f 1 && exec '" + generator + "'";
  for (const std::string& arg : standard_args) command += " '" + arg + "'";
  run_options o = in_dir(s.root());
  const run_result r = builtin_tree::testing::shell(command, o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "builtin-tree-gen: out/t.o: cannot be written: file too large\n");
  EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
}

// Runs at the same time on the same outputs each put a whole output in
// place, and none removes what another put there: the outputs at the end
// are those of one run, their links all there, with no temporary file left.
TEST(generator, runs_at_the_same_time_on_one_output) {
  const scratch s;
  make_common_tree(s);
  write_file(s.path("in/d/colon:"), "a name made into a link");
  write_file(s.path("in/d/hash#"), "another");
  // The same generator run once, alone, to another output.
  ASSERT_EQ(run({generator, "--variable", "t", "--output", s.path("alone.o"), "--base",
                 s.path("in"), "--", "d"})
                .exit_status,
            0);
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  constexpr int runs = 30;
  std::vector<run_result> results(runs);
  std::vector<std::thread> threads;
  threads.reserve(runs);
  for (run_result& r : results) {
    threads.emplace_back([&] { r = run(argv, in_dir(s.root())); });
  }
  for (std::thread& t : threads) t.join();
  for (const run_result& r : results) {
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(names_in(s.path("out")), (std::vector<std::string>{"t.d", "t.d.links", "t.o"}));
  EXPECT_EQ(read_file(s.path("out/t.o")), read_file(s.path("alone.o")));
  EXPECT_EQ(names_in(s.path("out/t.d.links")), (std::vector<std::string>{"0", "1"}));
  const std::string depfile = read_file(s.path("out/t.d"));
  for (const char* link : {"0", "1"}) {
    EXPECT_NE(depfile.find(std::string("out/t.d.links/") + link), std::string::npos) << depfile;
    EXPECT_TRUE(fs::exists(s.path("out/t.d.links/") + link)) << link;
  }
}

// A run that fails removes the old outputs it found when it began, and none
// that another run has put in their place since.
TEST(generator, a_failed_run_leaves_what_another_run_wrote_meanwhile) {
  const scratch s;
  make_common_tree(s);
  // The runs that fail read their reference objects from FIFOs: they have
  // begun, and wait, while another run writes the outputs.
  constexpr int failing = 5;
  std::vector<run_result> results(failing);
  std::vector<std::thread> threads;
  for (int i = 0; i < failing; ++i) {
    const std::string like = s.path("like" + std::to_string(i));
    make_fifo(like);
    std::vector<std::string> argv{generator, "--like", like};
    argv.insert(argv.end(), standard_args.begin(), standard_args.end());
    threads.emplace_back([&results, i, argv, &s] { results[i] = run(argv, in_dir(s.root())); });
  }
  try {
    std::vector<int> fds;
    fds.reserve(failing);
    for (int i = 0; i < failing; ++i)
      fds.push_back(fifo_writer(s.path("like" + std::to_string(i))));
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), standard_args.begin(), standard_args.end());
    const run_result r = run(argv, in_dir(s.root()));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (const int fd : fds) fill_fifo(fd, "not an object");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  for (std::thread& t : threads) t.join();
  for (const run_result& r : results) {
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(r.err.starts_with("builtin-tree-gen: " + s.path("like"))) << r.err;
  }
  EXPECT_EQ(names_in(s.path("out")), (std::vector<std::string>{"t.d", "t.d.links", "t.o"}));
  EXPECT_NE(read_file(s.path("out/t.o")), "old");
  EXPECT_NE(read_file(s.path("out/t.d")), "old");
}

// Links `objects` with the library into `program`, by the compiler driver as
// a build would.
run_result link(const std::vector<std::string>& objects, const std::string& program) {
  std::vector<std::string> argv{BUILTIN_TREE_CXX};
  // The sanitizers' flags in a sanitizer build, else nothing.
  constexpr const char* sanitizers = BUILTIN_TREE_LINK_FLAGS;
  if (*sanitizers != '\0') argv.emplace_back(sanitizers);
  argv.insert(argv.end(), objects.begin(), objects.end());
  argv.insert(argv.end(), {BUILTIN_TREE_LIBRARY, "-o", program});
  return run(argv);
}

// Links `object` with dump_t, and runs the program.
run_result dump_of(const scratch& s, const std::string& object) {
  const std::string program = s.path("dump_t");
  run_result linked = link({BUILTIN_TREE_DUMP_T, object}, program);
  if (linked.exit_status != 0) return linked;
  return run({program});
}

TEST(generator, writes_a_normal_tree_quietly_as_an_object_the_linker_takes) {
  const scratch s;
  make_common_tree(s);
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  const run_result r = run(argv, in_dir(s.root()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names_in(s.path("out")), (std::vector<std::string>{"t.d", "t.d.links", "t.o"}));
  EXPECT_NE(read_file(s.path("out/t.d")), "old");
  const run_result dump = dump_of(s, s.path("out/t.o"));
  EXPECT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_EQ(dump.out,
            "\"d/\"\n"
            "\"d/file.txt\" 5 \"file\\x0a\"\n"
            "\"d/sub/\"\n"
            "\"d/sub/inner.txt\" 6 \"inner\\x0a\"\n");
}

// Lookups go by the index of paths: a hash, and a slot that holds 16 bits
// of it and the path's length. A path that agrees with one of the tree in
// both, and starts at its slot, must still not be taken for it: one that
// differs only where the tree's has a "/", or only in a name. The test
// searches such paths out by the index's own hash; a tree of "d" and one
// file below it has 4 slots.
TEST(generator, a_path_that_meets_another_in_the_index_is_not_taken_for_it) {
  const auto meets = [](const std::string& a, const std::string& b) {
    const std::uint64_t x = builtin_tree::path_hash(a);
    const std::uint64_t y = builtin_tree::path_hash(b);
    return builtin_tree::path_key(x, a.size()) == builtin_tree::path_key(y, b.size()) &&
           (x & 3U) == (y & 3U);
  };
  for (const auto& [label, other] : std::vector<std::pair<std::string, std::string>>{
           {"a dash for the slash", "d-"}, {"another directory", "e/"}}) {
    SCOPED_TRACE(label);
    std::string in_tree;
    std::string query;
    for (std::uint64_t i = 0; query.empty(); ++i) {
      if (meets("d/" + std::to_string(i), other + std::to_string(i))) {
        in_tree = "d/" + std::to_string(i);
        query = other + std::to_string(i);
      }
    }
    const scratch s;
    make_dir(s.path("in"));
    make_dir(s.path("in/d"));
    make_dir(s.path("out"));
    write_file(s.path("in/") + in_tree, "x");
    const run_result r = run(
        {generator, "--variable", "t", "--output", s.path("out/t.o"), "--base", s.path("in"), "d"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string program = s.path("lookup_t");
    const run_result linked = link({BUILTIN_TREE_LOOKUP_T, s.path("out/t.o")}, program);
    ASSERT_EQ(linked.exit_status, 0) << linked.err;
    const run_result looked = run({program, query, in_tree});
    std::string expected = "open " + query;
    expected.append(": file does not exist\n").append(in_tree).append(": a file\n");
    EXPECT_EQ(looked.out, expected);
  }
}

TEST(generator, help_prints_usage_on_standard_output) {
  const run_result r = run({generator, "--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(
      r.out.starts_with("usage: builtin-tree-gen --variable NAME --output FILE [--like OBJECT]\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
}

// A name that a terminal would act on, or that would reorder or break the
// text of the message around it, is escaped byte by byte; its neighbours in
// the code space are not.
TEST(generator, messages_escape_controls_that_hide_or_reorder_text) {
  const std::vector<std::pair<std::string, std::string>> names{
      {"\xc2\x80", "\\xc2\\x80"},           // U+0080, the first C1 control
      {"\xc2\x85", "\\xc2\\x85"},           // U+0085, next line
      {"\xc2\x9b", "\\xc2\\x9b"},           // U+009B, control sequence introducer
      {"\xc2\x9f", "\\xc2\\x9f"},           // U+009F, the last
      {"\xc2\xa0", "\xc2\xa0"},             // U+00A0, no-break space
      {"\xd8\x9c", "\\xd8\\x9c"},           // U+061C, Arabic letter mark
      {"\xd8\x9b", "\xd8\x9b"},             // U+061B
      {"\xe2\x80\x8d", "\xe2\x80\x8d"},     // U+200D
      {"\xe2\x80\x8e", "\\xe2\\x80\\x8e"},  // U+200E, left-to-right mark
      {"\xe2\x80\x8f", "\\xe2\\x80\\x8f"},  // U+200F, right-to-left mark
      {"\xe2\x80\x90", "\xe2\x80\x90"},     // U+2010
      {"\xe2\x80\xa7", "\xe2\x80\xa7"},     // U+2027
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},  // U+2028, line separator
      {"\xe2\x80\xa9", "\\xe2\\x80\\xa9"},  // U+2029, paragraph separator
      {"\xe2\x80\xaa", "\\xe2\\x80\\xaa"},  // U+202A, left-to-right embedding
      {"\xe2\x80\xae", "\\xe2\\x80\\xae"},  // U+202E, right-to-left override
      {"\xe2\x80\xaf", "\xe2\x80\xaf"},     // U+202F
      {"\xe2\x81\xa5", "\xe2\x81\xa5"},     // U+2065
      {"\xe2\x81\xa6", "\\xe2\\x81\\xa6"},  // U+2066, left-to-right isolate
      {"\xe2\x81\xa9", "\\xe2\\x81\\xa9"},  // U+2069, pop directional isolate
      {"\xe2\x81\xaa", "\xe2\x81\xaa"},     // U+206A
      {"a\xe2\x80\xae"
       "b\xc2\x85"
       "c\xc3\xa9",
       "a\\xe2\\x80\\xaeb\\xc2\\x85c\xc3\xa9"},
  };
  std::vector<refusal> cases;
  cases.reserve(names.size());
  for (const auto& [name, shown] : names) {
    cases.push_back({"name " + shown,
                     [name = name](const scratch& s) { make_fifo(s.path("in/d/" + name)); },
                     {},
                     "in/d/" + shown,
                     true,
                     "is a FIFO, which cannot be embedded"});
  }
  expect_refusals(cases);
}

// The prerequisites of a depfile's only rule, after the target's ':'.
std::vector<std::string> prerequisites(std::string_view text) {
  std::vector<std::string> out;
  std::string token;
  const auto end_token = [&] {
    if (!token.empty()) out.push_back(std::move(token));
    token.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\' && next == '\n') {
      end_token();
      ++i;
    } else if (c == '\\' && next == ' ') {
      token += ' ';
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      end_token();
    } else {
      token += c;
    }
  }
  end_token();
  return out;
}

struct listed {
  std::string path;   // relative to in/
  bool through_link;  // a name Make cannot spell
};

// The depfile's first rule is for `target` and names exactly `expected`,
// each directly or through a link in `<depfile>.links` as expected; that
// directory holds only the links the depfile names. One empty rule follows
// with each of them as a target.
void expect_depfile(const scratch& s, const std::string& depfile, const std::string& target,
                    const std::vector<listed>& expected) {
  const std::string whole = read_file(depfile);
  const std::string text = whole.substr(0, whole.find("\n\n") + 1);
  ASSERT_TRUE(text.substr(0, text.find('\n')).starts_with(target + ":")) << whole;
  std::string empty_rules = "\n";
  for (const std::string& p : prerequisites(std::string_view(text).substr(target.size() + 1))) {
    if (empty_rules.size() > 1) empty_rules += " \\\n  ";
    for (const char c : p) empty_rules += c == ' ' ? std::string("\\ ") : std::string(1, c);
  }
  EXPECT_EQ(whole.substr(text.size()), empty_rules + ":\n");
  const std::string links = depfile + ".links/";
  std::map<std::string, bool> found;  // path named -> through a link
  std::vector<std::string> used_links;
  for (const std::string& p : prerequisites(std::string_view(text).substr(target.size() + 1))) {
    std::string path = p;
    const bool link = p.starts_with(links);
    if (link) {
      used_links.push_back(p.substr(links.size()));
      std::string target_of(4096, '\0');
      const ssize_t n = ::readlink(p.c_str(), target_of.data(), target_of.size());
      if (n < 0) {
        ADD_FAILURE() << p << " is not a symbolic link";
        continue;
      }
      target_of.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(real_path(p), real_path(target_of));
      path = target_of;
    }
    EXPECT_TRUE(found.emplace(path, link).second) << path << " named twice";
  }
  std::map<std::string, bool> wanted;
  for (const listed& e : expected) wanted.emplace(s.path("in/" + e.path), e.through_link);
  EXPECT_EQ(found, wanted);
  std::sort(used_links.begin(), used_links.end());
  EXPECT_EQ(names_in(depfile + ".links"), used_links);
}

run_result generate_with_depfile(const scratch& s, const std::vector<std::string>& dirs) {
  std::vector<std::string> argv{
      generator,   "--variable",      "t",      "--output",   s.path("out/t.o"),
      "--depfile", s.path("out/t.d"), "--base", s.path("in"), "--"};
  argv.insert(argv.end(), dirs.begin(), dirs.end());
  return run(argv);
}

TEST(generator, depfile_names_every_directory_and_file) {
  const scratch s;
  make_common_tree(s);
  write_file(s.path("in/d/with space.txt"), "x");
  write_file(s.path("in/d/\xc3\xa9t\xc3\xa9.txt"), "x");
  make_dir(s.path("in/d/sub/empty"));
  // e is only the way to e/f: what else is in it is not laid in.
  make_dir(s.path("in/e"));
  write_file(s.path("in/e/other.txt"), "x");
  make_dir(s.path("in/e/f"));
  write_file(s.path("in/e/f/x.txt"), "x");

  const run_result r = generate_with_depfile(s, {"d", "e/f"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"),
                 {{"d", false},
                  {"d/file.txt", false},
                  {"d/with space.txt", false},
                  {"d/\xc3\xa9t\xc3\xa9.txt", false},
                  {"d/sub", false},
                  {"d/sub/inner.txt", false},
                  {"d/sub/empty", false},
                  {"e/f", false},
                  {"e/f/x.txt", false}});
}

TEST(generator, depfile_names_what_make_cannot_spell_through_links) {
  const scratch s;
  make_common_tree(s);
  for (const char* name : {"new\nline", "cost$", "colon:", "hash#tag", "back\\slash", "wild*"}) {
    write_file(s.path("in/d/") + name, name);
  }
  make_dir(s.path("in/d/dir:x"));
  write_file(s.path("in/d/dir:x/inner.txt"), "x");  // its path cannot be spelled either

  ASSERT_EQ(generate_with_depfile(s, {"d"}).exit_status, 0);
  std::vector<listed> expected{{"d", false},
                               {"d/file.txt", false},
                               {"d/sub", false},
                               {"d/sub/inner.txt", false},
                               {"d/new\nline", true},
                               {"d/colon:", true},
                               {"d/back\\slash", true},
                               {"d/wild*", true}};
  std::vector<listed> first_run = expected;
  first_run.insert(
      first_run.end(),
      {{"d/cost$", true}, {"d/hash#tag", true}, {"d/dir:x", true}, {"d/dir:x/inner.txt", true}});
  {
    SCOPED_TRACE("first run");
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), first_run);
  }

  // Fewer such names: the links of the first run must not outlive it.
  check(::unlink(s.path("in/d/cost$").c_str()) == 0, "unlink");
  check(::unlink(s.path("in/d/hash#tag").c_str()) == 0, "unlink");
  fs::remove_all(s.path("in/d/dir:x"));
  ASSERT_EQ(generate_with_depfile(s, {"d"}).exit_status, 0);
  SCOPED_TRACE("second run");
  expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), expected);
}

// `path` spelled as a build.ninja spells a path.
std::string for_ninja(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == ':' || c == '$') out += '$';
    out += c;
  }
  return out;
}

// Sets the time of `path` to now, as an edit does, until it is newer than
// `output`: Linux times files by a clock that may lag by a tick the one
// that the output's time came from.
void touch(const std::string& path, const std::string& output) {
  for (int i = 0; i < 100000; ++i) {
    check(::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0, "touch " + path);
    if (older(output, path)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  throw std::runtime_error("the clock stands still");
}

// Make and Ninja read the depfile as it was meant, under a build directory
// named with the bytes that every reader takes literally and with names in
// the tree that some reader cannot spell: a change to any file laid in runs
// the generator again, and with nothing changed it is not run.
TEST(generator, make_and_ninja_read_the_depfile_as_meant) {
  const scratch s;
  const std::string build = s.path("b (copy)!~]");
  make_dir(build);
  make_dir(build + "/in");
  make_dir(build + "/in/d");
  make_dir(build + "/in/d/spaced dir ");
  make_dir(build + "/in/d/   ");
  make_dir(build + "/out");
  const std::vector<std::string> files{"file.txt",
                                       "trailing space ",
                                       "two trailing  ",
                                       "trailing tab\t",
                                       "   /only spaces",
                                       "  inside",
                                       "spaced dir /in",
                                       "round (copy)!~]",
                                       "ends)",
                                       "~home",
                                       "q'uote",
                                       "amp&ersand",
                                       "[x]",
                                       "x",
                                       "glob*",
                                       "what?",
                                       "dq\"",
                                       "sp ace"};
  const std::string d = build + "/in/d/";
  for (const std::string& f : files) write_file(d + f, f);
  // A reader that takes "[x]" for a pattern finds "x" instead.
  const auto command = [&](const std::string& output, const std::string& depfile) {
    std::string line;
    for (const std::string& arg : {generator, "--variable"s, "t"s, "--output"s, output,
                                   "--depfile"s, depfile, "--base"s, build + "/in", "--"s, "d"s}) {
      line += (line.empty() ? "'" : " '") + arg + "'";
    }
    return line;
  };
  struct tool {
    std::string name;
    std::function<void()> set_up;  // writes its build file, runs the generator once
    std::function<run_result()> build;
    std::function<bool(const run_result&)> ran;  // whether the build ran the generator
  };
  const std::string make_out = build + "/out/make.o";
  const std::string ninja_out = build + "/out/ninja.o";
  const std::vector<tool> tools{
      {"make",
       [&] {
         const std::string depfile = build + "/out/make.d";
         const run_result r = builtin_tree::testing::shell(command(make_out, depfile));
         ASSERT_EQ(r.exit_status, 0) << r.err;
         const std::string text = read_file(depfile);
         const std::string target = text.substr(0, text.find(": \\\n"));
         write_file(build + "/out/Makefile", "all: " + target + "\n" + target +
                                                 ":\n\t@echo generating\n\t@" +
                                                 command(make_out, depfile) + "\ninclude make.d\n");
       },
       [&] {
         return run({BUILTIN_TREE_MAKE, "-C", build + "/out"});
       },
       [](const run_result& r) { return r.out.find("generating") != std::string::npos; }},
      {"ninja",
       [&] {
         write_file(build + "/out/build.ninja",
                    "rule gen\n  command = " + command(ninja_out, build + "/out/ninja.d") +
                        "\n  depfile = " + for_ninja(build + "/out/ninja.d") +
                        "\n  deps = gcc\nbuild " + for_ninja(ninja_out) + ": gen\n");
         const run_result r = run({BUILTIN_TREE_NINJA, "-C", build + "/out"});
         ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
       },
       [&] {
         return run({BUILTIN_TREE_NINJA, "-C", build + "/out"});
       },
       [](const run_result& r) { return r.out.find("no work to do") == std::string::npos; }},
  };
  for (const tool& t : tools) {
    SCOPED_TRACE("case: " + t.name);
    try {
      t.set_up();
      const run_result still = t.build();
      ASSERT_EQ(still.exit_status, 0) << still.out << still.err;
      EXPECT_FALSE(t.ran(still)) << "nothing changed: " << still.out;
      for (const std::string& f : files) {
        SCOPED_TRACE("changed: " + f);
        touch(d + f, t.name == "make" ? make_out : ninja_out);
        const run_result changed = t.build();
        ASSERT_EQ(changed.exit_status, 0) << changed.out << changed.err;
        EXPECT_TRUE(t.ran(changed)) << changed.out;
        const run_result again = t.build();
        EXPECT_FALSE(t.ran(again)) << again.out;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(generator, generates_empty_directories) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/empty"));
  make_dir(s.path("out"));
  {
    SCOPED_TRACE("the base itself");
    const run_result r =
        run({generator, "--variable", "t", "--output", s.path("out/t.o"), "--depfile",
             s.path("out/t.d"), "--base", s.path("in/empty"), "--", "."});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), {{"empty", false}});
  }
  {
    SCOPED_TRACE("a DIR below the base");
    const run_result r = generate_with_depfile(s, {"empty"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    expect_depfile(s, s.path("out/t.d"), s.path("out/t.o"), {{"empty", false}});
  }
}

// Names whose byte order differs from other orders (case, a dash after a
// prefix, UTF-8), made in the given order or the reverse, directories first.
// Where a file system lists entries as they were made, the second tree is
// read in another order; the output must not follow it.
void make_sorting_tree(const scratch& s, bool reversed) {
  std::vector<std::string> dirs{"d/c", "d/c-"};
  std::vector<std::string> files{"d/b.txt", "d/a.txt", "d/B.txt", "d/\xc3\xa4.txt",
                                 "d/c/z",   "d/c/y",   "d/c-/x"};
  if (reversed) {
    std::reverse(dirs.begin(), dirs.end());
    std::reverse(files.begin(), files.end());
  }
  make_dir(s.path("in/d"));
  for (const std::string& dir : dirs) make_dir(s.path("in/" + dir));
  for (const std::string& file : files) write_file(s.path("in/" + file), file);
}

TEST(generator, output_does_not_depend_on_where_or_in_what_order) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_dir(s.path("elsewhere"));
  make_sorting_tree(s, false);
  const std::string base = s.path("in");
  const std::vector<std::string> tail{"--base", base, "--", "d"};

  const auto generate = [&](const std::string& output, const std::string& cwd) {
    std::vector<std::string> argv{generator, "--variable", "t", "--output", output};
    argv.insert(argv.end(), tail.begin(), tail.end());
    const run_result r = run(argv, in_dir(cwd));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return read_file(s.path("out/") + fs::path(output).filename().string());
  };
  const std::string first = generate("out/one.o", s.root());
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(generate("../out/two.o", s.path("elsewhere")), first);

  fs::remove_all(s.path("in/d"));
  make_sorting_tree(s, true);
  EXPECT_EQ(generate("out/three.o", s.root()), first) << "after making the tree anew";
}

// A tree deeper than any path can name: a clear refusal, not a crash.
TEST(generator, refuses_a_tree_deeper_than_a_path_can_name) {
  const scratch s;
  make_common_tree(s);
  // 10,000 levels, made one at a time relative to the last, as no path of
  // that length can be passed to mkdir.
  int fd = ::open(s.path("in/d").c_str(), O_DIRECTORY | O_RDONLY);
  for (int level = 0; level < 10000 && fd >= 0; ++level) {
    check(::mkdirat(fd, "n", 0755) == 0, "mkdirat");
    const int next = ::openat(fd, "n", O_DIRECTORY | O_RDONLY);
    ::close(fd);
    fd = next;
  }
  check(fd >= 0, "openat");
  ::close(fd);
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  const run_result r = run(argv, in_dir(s.root()));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.err.starts_with("builtin-tree-gen: " + s.path("in/d/n/n/n/"))) << r.err;
  EXPECT_TRUE(r.err.ends_with("/n: file name too long\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
  // Too deep for the scratch directory's own clean-up as well.
  EXPECT_EQ(builtin_tree::testing::shell("rm -rf '" + s.path("in/d") + "'").exit_status, 0);
}

// Entries that vanish between the listing of their directory and their own
// reading fail the run cleanly, with the path and the reason, or the run
// succeeds; it never leaves a partial output.
TEST(generator, tree_changing_while_it_is_read_fails_cleanly) {
  const scratch s;
  make_common_tree(s);
  std::atomic<bool> stop = false;
  std::thread churn([&] {
    for (unsigned i = 0; !stop; ++i) {
      const std::string path = s.path("in/d/sub/churn" + std::to_string(i % 64));
      if (i / 64 % 2 == 0) {
        std::ofstream(path) << "x";
      } else {
        ::unlink(path.c_str());
      }
    }
  });
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  int failures = 0;
  for (int round = 0; round < 100; ++round) {
    const run_result r = run(argv, in_dir(s.root()));
    ASSERT_EQ(r.signal, 0);
    if (r.exit_status == 0) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    ++failures;
    EXPECT_EQ(r.exit_status, 1);
    // A file, or the directory that they come and go in.
    const std::string prefix = "builtin-tree-gen: " + s.path("in/d/sub");
    EXPECT_TRUE(r.err.starts_with(prefix + "/churn") || r.err.starts_with(prefix + ": ")) << r.err;
    // Gone before it was opened, or written to while it was copied.
    EXPECT_TRUE(r.err.ends_with(": no such file or directory\n") ||
                r.err.ends_with(": changed while it was read\n"))
        << r.err;
    const std::vector<std::string> left = names_in(s.path("out"));
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& n) {
      return n.find(".tmp") != std::string::npos;
    }));
  }
  stop = true;
  churn.join();
  RecordProperty("failed_rounds", failures);
}

// A file that grows or shrinks while the generator copies it fails the run by
// its name, and leaves no output: the object never holds a torn file.
TEST(generator, file_changing_while_it_is_copied_fails_by_name) {
  struct change {
    const char* label;
    std::function<void(const std::string&)> apply;
  };
  constexpr off_t size = off_t{512} << 20U;  // sparse: long enough to copy
  for (const change& c :
       {change{"grows", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }},
        change{"shrinks", [](const std::string& path) {
                 check(::truncate(path.c_str(), size / 4) == 0, "truncate");
               }}}) {
    SCOPED_TRACE(std::string("case: ") + c.label);
    const scratch s;
    make_common_tree(s);
    const std::string big = s.path("in/d/big");
    write_file(big, "");
    check(::truncate(big.c_str(), size) == 0, "truncate");
    std::vector<std::string> argv{generator};
    argv.insert(argv.end(), standard_args.begin(), standard_args.end());
    run_result r;
    std::thread generate([&] { r = run(argv, in_dir(s.root())); });
    // Once a quarter of the file is in the temporary object, change it.
    bool changed = false;
    for (int i = 0; i < 20000 && !changed; ++i) {
      for (const std::string& name : names_in(s.path("out"))) {
        struct stat st {};
        if (name.starts_with("t.o.tmp") && ::stat(s.path("out/" + name).c_str(), &st) == 0 &&
            st.st_size > size / 8) {
          c.apply(big);
          changed = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    generate.join();
    ASSERT_TRUE(changed) << "the copy was never seen under way";
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "builtin-tree-gen: " + big + ": changed while it was read\n");
    EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
  }
}

// The symbols that `object` defines, or those it refers to undefined.
std::vector<std::string> symbols(const std::string& object, bool defined) {
  const run_result r = run({BUILTIN_TREE_NM, object});
  if (r.exit_status != 0) throw std::runtime_error("llvm-nm: " + r.err);
  std::vector<std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // "<value> <kind> <name>", without the value for an undefined symbol.
    std::istringstream fields(line);
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    if (field.size() == (defined ? 3U : 2U)) out.push_back(field.back());
  }
  return out;
}

// The variable's symbol is the one the target's C++ compiler refers to for
// `extern const builtin_tree::tree <name>;`, on every target and ABI, for
// names the mangling repeats or substitutes.
TEST(generator, spells_the_variable_as_the_compiler_does) {
  if (!found(BUILTIN_TREE_CLANG) || !found(BUILTIN_TREE_NM)) {
    GTEST_SKIP() << "clang++ or llvm-nm is not installed here; .ci/run installs them";
  }
  const scratch s;
  make_common_tree(s);
  for (const char* clang_target :
       {"x86_64-linux-gnu", "arm64-apple-macos11", "x86_64-w64-mingw32", "i686-w64-mingw32",
        "x86_64-pc-windows-msvc", "i686-pc-windows-msvc", "aarch64-pc-windows-msvc"}) {
    for (const char* variable :
         {"fs", "tree", "app::assets", "a::a::a", "builtin_tree::x", "builtin_tree::tree"}) {
      SCOPED_TRACE(std::string("case: ") + clang_target + ", " + variable);
      try {
        std::string declaration = variable;
        std::string opening;
        std::string closing;
        for (std::size_t at = declaration.find("::"); at != std::string::npos;
             at = declaration.find("::")) {
          opening += "namespace " + declaration.substr(0, at) + " { ";
          closing += "} ";
          declaration.erase(0, at + 2);
        }
        const std::string source = s.path("refers.cpp");
        std::string text = "namespace builtin_tree { class tree { char root[32]; }; }\n";
        text.append(opening).append("extern const builtin_tree::tree ").append(declaration);
        text.append("; ").append(closing).append("\nconst void* address() { return &");
        write_file(source, text.append(variable).append("; }\n"));
        const std::string refers = s.path("refers.o");
        const run_result compiled =
            run({BUILTIN_TREE_CLANG, std::string("--target=") + clang_target, "-c", source, "-o",
                 refers});
        ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
        const run_result r = run({generator, "--like", refers, "--variable", variable, "--output",
                                  s.path("out/t.o"), "--base", s.path("in"), "--", "d"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const std::vector<std::string> wanted = symbols(refers, false);
        std::vector<std::string> defined = symbols(s.path("out/t.o"), true);
        // COFF's features symbol, carried over from the reference.
        defined.erase(std::remove(defined.begin(), defined.end(), "@feat.00"), defined.end());
        EXPECT_EQ(defined, wanted);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// The same variable twice in one link is an error of the linker, never one
// tree silently taking the other's place.
TEST(generator, the_same_variable_twice_in_one_link_does_not_link) {
  const scratch s;
  make_common_tree(s);
  for (const char* output : {"out/t.o", "out/again.o"}) {
    std::vector<std::string> argv{generator, "--variable", "t",  "--output", s.path(output),
                                  "--base",  s.path("in"), "--", "d"};
    ASSERT_EQ(run(argv).exit_status, 0);
  }
  const run_result r =
      link({BUILTIN_TREE_DUMP_T, s.path("out/t.o"), s.path("out/again.o")}, s.path("dump_t"));
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.err.find("multiple definition of `t'"), std::string::npos) << r.err;
}

// The steps a build runs for a large tree: the walk, the shards and the
// object made of them.
struct steps {
  const scratch& s;
  std::vector<std::string> dirs;
  int shards;
  std::vector<std::string> walk_options = {};  // before the DIRs

  [[nodiscard]] std::string plan() const { return s.path("out/p"); }

  [[nodiscard]] run_result walk() const {
    std::vector<std::string> argv{
        generator,   "--plan",      plan(),   "--shards",  std::to_string(shards),
        "--depfile", plan() + ".d", "--base", s.path("in")};
    argv.insert(argv.end(), walk_options.begin(), walk_options.end());
    argv.emplace_back("--");
    argv.insert(argv.end(), dirs.begin(), dirs.end());
    return run(argv);
  }
  [[nodiscard]] run_result shard(int i) const {
    const std::string list = plan() + "." + std::to_string(i);
    return run({generator, "--shard", list, "--depfile", list + ".d"});
  }
  // Every step, the object last; the first failure's result.
  [[nodiscard]] run_result all() const {
    run_result r = walk();
    for (int i = 0; i < shards && r.exit_status == 0; ++i) r = shard(i);
    if (r.exit_status != 0) return r;
    return run(
        {generator, "--from-plan", plan(), "--variable", "t", "--output", s.path("out/steps.o")});
  }
  // Each file of the plan and its shard lists, and their bytes.
  [[nodiscard]] std::map<std::string, std::string> lists() const {
    std::map<std::string, std::string> out{{"p", read_file(plan())}};
    for (int i = 0; i < shards; ++i)
      out.emplace("p." + std::to_string(i), read_file(plan() + "." + std::to_string(i)));
    return out;
  }
};

// The outputs carry the time the run began, not the time they were written:
// a change made while the run goes on is either laid in, the run done again
// where the change's time cannot tell whether the run read it, or newer than
// every output, so that the next build runs it again. Each run is held up by
// reading a FIFO (the reference object, the shard list) once it has begun,
// while the test makes the change.
TEST(generator, a_change_while_it_runs_is_laid_in_or_newer_than_its_outputs) {
  const auto held = [](const std::string& fifo, const std::string& bytes,
                       const std::vector<std::string>& argv, const std::function<void()>& change) {
    run_result r;
    std::thread generate([&] { r = run(argv); });
    try {
      const int fd = fifo_writer(fifo);  // a reader: the run has begun
      wait_for_the_file_clock();
      change();
      // A run done again reads a file in its place.
      write_file(fifo + ".file", bytes);
      check(::rename((fifo + ".file").c_str(), fifo.c_str()) == 0, "rename " + fifo);
      fill_fifo(fd, bytes);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    generate.join();
    return r;
  };
  {
    SCOPED_TRACE("one run");
    const scratch s;
    make_common_tree(s);
    make_fifo(s.path("like"));
    std::vector<std::string> argv{generator, "--like", s.path("like")};
    for (const std::string& arg : standard_args) {
      argv.push_back(arg.starts_with("out/") || arg == "in" ? s.path(arg) : arg);
    }
    const run_result r = held(s.path("like"), read_file(generator), argv,
                              [&] { write_file(s.path("in/d/sub/added.txt"), "added"); });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const bool laid_in =
        dump_of(s, s.path("out/t.o")).out.find("\"d/sub/added.txt\" 5 \"added\"") !=
        std::string::npos;
    for (const char* output : {"out/t.o", "out/t.d"}) {
      EXPECT_TRUE(laid_in || (older(s.path(output), s.path("in/d/sub")) &&
                              older(s.path(output), s.path("in/d/sub/added.txt"))))
          << output;
    }
  }
  {
    SCOPED_TRACE("a shard");
    const scratch s;
    make_common_tree(s);
    const steps by_steps{s, {"d"}, 1};
    ASSERT_EQ(by_steps.walk().exit_status, 0);
    const std::string list = s.path("out/q.0");
    make_fifo(list);
    const run_result r = held(list, read_file(by_steps.plan() + ".0"),
                              {generator, "--shard", list, "--depfile", list + ".d"},
                              [&] { write_file(s.path("in/d/file.txt"), "changed"); });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const bool laid_in = read_file(list + ".contents").find("changed") != std::string::npos;
    for (const char* output : {".contents", ".index", ".d"}) {
      EXPECT_TRUE(laid_in || older(list + output, s.path("in/d/file.txt"))) << output;
    }
  }
}

// The steps lay in the same tree as one run, and a shard's step refuses what
// was swapped in after the walk, by name.
TEST(generator, steps_lay_in_the_same_tree_as_one_run) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_sorting_tree(s, false);
  make_dir(s.path("in/e"));
  make_dir(s.path("in/e/f"));
  make_dir(s.path("in/e/f/empty"));
  write_file(s.path("in/e/f/x.txt"), "x");
  // A DIR that is a link is followed, as the DIRs are named by the build.
  make_symlink("e/f", s.path("in/linked"));
  const steps by_steps{s, {"d", "e/f", "linked"}, 3};
  const run_result r = by_steps.all();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const run_result one = run({generator, "--variable", "t", "--output", s.path("out/one.o"),
                              "--base", s.path("in"), "--", "d", "e/f", "linked"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const run_result from_steps = dump_of(s, s.path("out/steps.o"));
  ASSERT_EQ(from_steps.exit_status, 0) << from_steps.err;
  EXPECT_EQ(from_steps.out, dump_of(s, s.path("out/one.o")).out);
  EXPECT_NE(from_steps.out.find("\"e/f/empty/\"\n"), std::string::npos) << from_steps.out;
  EXPECT_NE(from_steps.out.find("\"linked/x.txt\" 1 \"x\"\n"), std::string::npos) << from_steps.out;

  check(::unlink(s.path("in/d/c/z").c_str()) == 0, "unlink");
  make_symlink("y", s.path("in/d/c/z"));
  int refused = 0;
  for (int i = 0; i < by_steps.shards; ++i) {
    const run_result shard = by_steps.shard(i);
    if (shard.exit_status == 0) continue;
    ++refused;
    EXPECT_EQ(shard.err, "builtin-tree-gen: " + s.path("in/d/c/z") +
                             ": is a symbolic link, which cannot be embedded\n");
  }
  EXPECT_EQ(refused, 1);
}

// With --digest sha256 each file's digest lies before its content, in one
// run and by steps alike, and the contents are as without it. The digests
// are checked against coreutils' sha256sum; the large file crosses the
// copy's buffer more than once.
TEST(generator, lays_in_each_files_sha256_when_asked) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  make_dir(s.path("in/d"));
  make_dir(s.path("in/d/sub"));
  write_file(s.path("in/d/abc"), "abc");
  write_file(s.path("in/d/empty"), "");
  std::string large;
  for (int i = 0; large.size() < (3U << 20U) + 5; ++i) large += std::to_string(i);
  write_file(s.path("in/d/sub/large"), large);
  const run_result plain = run({generator, "--variable", "t", "--output", s.path("out/plain.o"),
                                "--base", s.path("in"), "d"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const run_result one = run({generator, "--variable", "t", "--output", s.path("out/one.o"),
                              "--digest", "sha256", "--base", s.path("in"), "d"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const steps by_steps{s, {"d"}, 2, {"--digest", "sha256"}};
  const run_result r = by_steps.all();
  ASSERT_EQ(r.exit_status, 0) << r.err;

  std::string without;
  std::string with;
  for (const char* file : {"d/abc", "d/empty", "d/sub/large"}) {
    const std::string path = s.path("in/") + file;
    const run_result sum = run({"/usr/bin/sha256sum", path});
    ASSERT_EQ(sum.exit_status, 0) << sum.err;
    const std::string content = read_file(path);
    std::string line =
        escaped(file) + " " + std::to_string(content.size()) + " " + escaped(content);
    without += line + "\n";
    with += line + " sha256 " + sum.out.substr(0, 64) + "\n";
    if (file == "d/empty"s) {
      without += "\"d/sub/\"\n";
      with += "\"d/sub/\"\n";
    }
  }
  EXPECT_EQ(dump_of(s, s.path("out/plain.o")).out, "\"d/\"\n" + without);
  EXPECT_EQ(dump_of(s, s.path("out/one.o")).out, "\"d/\"\n" + with);
  EXPECT_EQ(dump_of(s, s.path("out/steps.o")).out, "\"d/\"\n" + with);
}

// The walk rewrites only what changed: nothing when nothing did, and the
// plan and the one list that gains a file when one is added. Its depfile
// names the directories, a shard's its own files.
TEST(generator, walk_rewrites_only_the_lists_that_change) {
  const scratch s;
  make_common_tree(s);
  const steps by_steps{s, {"d"}, 4};
  ASSERT_EQ(by_steps.all().exit_status, 0);
  const std::map<std::string, std::string> before = by_steps.lists();
  const timespec stamped = [&] {
    struct stat st {};
    check(::stat((by_steps.plan() + ".stamp").c_str(), &st) == 0, "stat");
    return st.st_mtim;
  }();
  ASSERT_EQ(by_steps.walk().exit_status, 0);
  EXPECT_EQ(by_steps.lists(), before);
  struct stat st {};
  check(::stat((by_steps.plan() + ".stamp").c_str(), &st) == 0, "stat");
  EXPECT_TRUE(st.st_mtim.tv_sec == stamped.tv_sec && st.st_mtim.tv_nsec == stamped.tv_nsec)
      << "the stamp was written with nothing changed";

  write_file(s.path("in/d/sub/added.txt"), "added");
  ASSERT_EQ(by_steps.walk().exit_status, 0);
  const std::map<std::string, std::string> after = by_steps.lists();
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    if (before.at(name) != bytes) changed.push_back(name);
  }
  ASSERT_EQ(changed.size(), 2U) << "the plan and one list";
  EXPECT_EQ(changed[0], "p");
  const std::string list = by_steps.plan() + changed[1].substr(1);
  EXPECT_NE(after.at(changed[1]).find("sub/added.txt"), std::string::npos);

  const std::string plan_depfile = read_file(by_steps.plan() + ".d");
  EXPECT_NE(plan_depfile.find(s.path("in/d/sub")), std::string::npos) << plan_depfile;
  EXPECT_EQ(plan_depfile.find("file.txt"), std::string::npos) << plan_depfile;
  ASSERT_EQ(run({generator, "--shard", list, "--depfile", list + ".d"}).exit_status, 0);
  const std::string shard_depfile = read_file(list + ".d");
  EXPECT_NE(shard_depfile.find(s.path("in/d/sub/added.txt")), std::string::npos) << shard_depfile;
}

// An object that clang makes from C++ for `clang_target`, for --like.
std::string reference_object(const scratch& s, const std::string& clang_target) {
  const std::string source = s.path("reference.cpp");
  write_file(source, "namespace probe {\nextern const int abi = 0;\n}\n");
  std::string object = s.path("reference-" + clang_target + ".o");
  const run_result r =
      run({BUILTIN_TREE_CLANG, "--target=" + clang_target, "-c", source, "-o", object});
  if (r.exit_status != 0) throw std::runtime_error("clang: " + r.err);
  return object;
}

// A sparse file of `size` bytes.
void make_sparse(const std::string& path, off_t size) {
  write_file(path, "");
  check(::truncate(path.c_str(), size) == 0, "truncate " + path);
}

// What a target cannot hold is refused before any of it is copied: a file
// a 32-bit size cannot count, and a tree beyond the reach of the target's
// code, where it has no large-data section.
TEST(generator, refuses_more_than_the_target_can_hold) {
  if (!found(BUILTIN_TREE_CLANG)) {
    GTEST_SKIP() << "clang++ is not installed here; .ci/run installs it";
  }
  struct limit {
    std::string clang_target;
    off_t file_size;
    std::string path;  // as the message names it
    std::string reason;
  };
  const std::string too_far = "holds more than the 2 GiB that this target's code can reach";
  const off_t just_over_2_gib = (off_t{1} << 31U) + 1;
  for (const limit& l : {
           limit{"aarch64-linux-gnu", just_over_2_gib, "tree t", too_far},
           limit{"x86_64-w64-mingw32", just_over_2_gib, "tree t", too_far},
           limit{"arm64-apple-macos11", just_over_2_gib, "tree t", too_far},
           limit{"i686-linux-gnu", off_t{1} << 32U, "in/d/big",
                 "is 4294967296 bytes, more than a 32-bit target can hold (4 GiB less a byte)"},
       }) {
    SCOPED_TRACE("case: " + l.clang_target);
    try {
      const scratch s;
      make_common_tree(s);
      make_sparse(s.path("in/d/big"), l.file_size);
      std::vector<std::string> argv{generator, "--like", reference_object(s, l.clang_target)};
      argv.insert(argv.end(), standard_args.begin(), standard_args.end());
      const run_result r = run(argv, in_dir(s.root()));
      EXPECT_EQ(r.exit_status, 1);
      const std::string shown = l.path.starts_with("in/") ? s.path(l.path) : l.path;
      EXPECT_EQ(r.err, "builtin-tree-gen: " + shown + ": " + l.reason + "\n");
      EXPECT_EQ(names_in(s.path("out")), std::vector<std::string>{});
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// On x86-64 a tree of more than 2 GiB goes to a large-data section, out of
// the way of the rest of the program's 32-bit references, and the program's
// code still reaches its root at the head of it.
TEST(generator, lays_in_more_than_2_gib_on_x86_64) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  const off_t size = off_t{1200} << 20U;
  for (const char* name : {"a", "b"}) {
    const std::string path = s.path("in/d/") + name;
    make_sparse(path, size);
    const int fd = ::open(path.c_str(), O_WRONLY);
    check(fd >= 0, "open " + path);
    const bool marked =
        ::pwrite(fd, "starts..", 8, 0) == 8 && ::pwrite(fd, "..ends", 6, size - 6) == 6;
    ::close(fd);
    check(marked, "pwrite " + path);
  }
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  const run_result r = run(argv, in_dir(s.root()));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string program = s.path("markers_t");
  const run_result linked = link({BUILTIN_TREE_MARKERS_T, s.path("out/t.o")}, program);
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  check(::unlink(s.path("out/t.o").c_str()) == 0, "unlink");
  const run_result markers = run({program, "d/a", "d/b"});
  EXPECT_EQ(markers.exit_status, 0) << markers.err;
  const std::string tail = std::string(2, '\0') + "..ends";
  EXPECT_EQ(markers.out,
            "d/a 1258291200 starts.. " + tail + "\nd/b 1258291200 starts.. " + tail + "\n");
}

// Limits of one name and of one directory that a real tree can reach.
TEST(generator, takes_the_longest_name_and_a_hundred_thousand_siblings) {
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  make_dir(s.path("out"));
  const std::string longest(255, 'n');
  write_file(s.path("in/d/" + longest), "x");
  for (int i = 0; i < 100000; ++i) {
    std::ofstream(s.path("in/d/") + std::to_string(i));
  }
  std::vector<std::string> argv{generator};
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  const run_result r = run(argv, in_dir(s.root()));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const run_result dump = dump_of(s, s.path("out/t.o"));
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 100002);
  EXPECT_NE(dump.out.find("\n\"d/" + longest + "\" 1 \"x\"\n"), std::string::npos);
  EXPECT_NE(dump.out.find("\n\"d/99999\" 0 \"\"\n"), std::string::npos);
}

// A file system that keeps times to the second, loop-mounted for the test:
// ext4 with 128-byte inodes, as HFS+ keeps them, and FAT and exFAT keep
// them coarser. Unmounted and removed with the scratch directory. Empty
// where this machine cannot mount one (no root, no loop device).
class coarse_mount {
 public:
  explicit coarse_mount(const scratch& s) : dir_(s.path("m")) {
    make_dir(dir_);
    const run_result r = builtin_tree::testing::shell(
        "truncate -s 256M '" + s.path("img") + "' && mkfs.ext4 -q -I 128 -F '" + s.path("img") +
        "' 2>/dev/null && mount -o loop '" + s.path("img") + "' '" + dir_ + "'");
    mounted_ = r.exit_status == 0;
    why_ = r.err;
  }
  coarse_mount(const coarse_mount&) = delete;
  coarse_mount& operator=(const coarse_mount&) = delete;
  ~coarse_mount() {
    if (mounted_) static_cast<void>(run({"umount", dir_}));
  }

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why_not() const { return why_; }
  [[nodiscard]] std::string path(std::string_view relative) const {
    return dir_ + "/" + std::string(relative);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// On a file system that keeps times to the second, a file rewritten while
// the run goes on, after the run has read it, carries a time no later than
// the run's start: the run must wait that second out and read it again,
// or the next build misses it for ever. Each round rewrites the small file
// at another point of the run, while a large one is copied after it; after
// each, the object holds the new bytes, or the file is newer than it.
TEST(generator, a_change_on_a_file_system_with_coarse_times_is_never_missed) {
  const scratch s;
  const coarse_mount m(s);
  if (!m.mounted()) GTEST_SKIP() << "cannot mount a loop file system here: " << m.why_not();
  make_dir(m.path("in"));
  make_dir(m.path("in/d"));
  make_dir(s.path("out"));
  {
    std::ofstream big(m.path("in/d/b.bin"), std::ios::binary);
    const std::string mib(std::size_t{1} << 20U, 'b');
    for (int i = 0; i < 40; ++i) big << mib;
  }
  const std::vector<std::string> argv{
      generator, "--variable", "t",  "--output", s.path("out/t.o"), "--depfile", s.path("out/t.d"),
      "--base",  m.path("in"), "--", "d"};
  write_file(m.path("in/d/a.txt"), "old-0");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run(argv).exit_status, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  constexpr int rounds = 4;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(m.path("in/d/a.txt"), "old-" + std::to_string(round));
    run_result r;
    std::thread generate([&] { r = run(argv); });
    std::this_thread::sleep_for(took * round / (rounds + 1));
    const std::string now = "new-" + std::to_string(round);
    write_file(m.path("in/d/a.txt"), now);
    generate.join();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(s.path("out/t.o")).find(now) != std::string::npos ||
                older(s.path("out/t.o"), m.path("in/d/a.txt")))
        << "the next build would keep the old bytes";
  }
}

// The temporary files in `dir` of the output `name`: "<name>.tmp.XXXXXX".
std::vector<std::string> temporaries_of(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(dir)) {
    if (n.starts_with(name + ".tmp.")) out.push_back(n);
  }
  return out;
}

// A run killed before it is done leaves its temporary file; the next run on
// the same output removes it, and no other: not one of a live run, nor one
// of another output, nor what only looks like one. Each held run writes the
// object from a plan whose shard index is a FIFO, which it reads once it
// has made its temporary file.
TEST(generator, removes_the_temporary_files_of_killed_runs_only) {
  const scratch s;
  make_common_tree(s);
  const steps by_steps{s, {"d"}, 1};
  ASSERT_EQ(by_steps.all().exit_status, 0);
  const std::string index = by_steps.plan() + ".0.index";
  const std::string index_bytes = read_file(index);
  check(::unlink(index.c_str()) == 0, "unlink " + index);
  make_fifo(index);
  const auto held_run = [&] {
    return std::make_unique<builtin_tree::testing::background_process>(
        std::vector<std::string>{generator, "--from-plan", by_steps.plan(), "--variable", "t",
                                 "--output", s.path("out/t.o")});
  };
  // Until a run has made its own temporary file in place of those there.
  const auto wait_for_a_new_temporary = [&](const std::vector<std::string>& before) {
    std::vector<std::string> now = before;
    for (int i = 0; i < 60000 && now == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      now = temporaries_of(s.path("out"), "t.o");
    }
    EXPECT_NE(now, before);
    return now;
  };
  // Like a temporary file, but not one: another output's, a directory, a
  // link, a name of another length.
  write_file(s.path("out/u.o.tmp.abcdef"), "u");
  make_dir(s.path("out/t.o.tmp.dirdir"));
  make_symlink("t.o", s.path("out/t.o.tmp.linkln"));
  write_file(s.path("out/t.o.tmp.abcdefg"), "7");
  const std::vector<std::string> lookalikes{"t.o.tmp.abcdefg", "t.o.tmp.dirdir", "t.o.tmp.linkln"};
  const std::vector<std::string> one_run{
      generator, "--variable", "t",  "--output", s.path("out/t.o"),
      "--base",  s.path("in"), "--", "d"};
  std::vector<std::string> there = temporaries_of(s.path("out"), "t.o");
  for (int killed = 1; killed <= 3; ++killed) {
    SCOPED_TRACE("killed run " + std::to_string(killed));
    auto held = held_run();
    there = wait_for_a_new_temporary(there);
    held->stop(std::chrono::milliseconds(0));
    // Each run removed the one killed before it.
    EXPECT_EQ(there.size(), lookalikes.size() + 1);
  }
  {
    SCOPED_TRACE("a live run's temporary file stays");
    auto live = held_run();
    there = wait_for_a_new_temporary(there);
    EXPECT_EQ(there.size(), lookalikes.size() + 1);
    const run_result r = run(one_run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(temporaries_of(s.path("out"), "t.o"), there);
    fill_fifo(fifo_writer(index), index_bytes);
    for (int i = 0; i < 60000 && live->running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(live->stop().exit_status, 0);
  }
  EXPECT_EQ(temporaries_of(s.path("out"), "t.o"), lookalikes);
  EXPECT_EQ(read_file(s.path("out/u.o.tmp.abcdef")), "u");
  const run_result dump = dump_of(s, s.path("out/t.o"));
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\"d/file.txt\" 5 \"file\\x0a\""), std::string::npos) << dump.out;
}

}  // namespace
