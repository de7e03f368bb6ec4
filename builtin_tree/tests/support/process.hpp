// Runs a program as a child process, as a user would, and collects what it
// printed and how it ended; or starts one that runs on, such as a server,
// while the test talks to it.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_PROCESS_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_PROCESS_HPP

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builtin_tree::testing {

// What the child's standard output is.
enum class output { pipe, reader_gone };

struct run_options {
  output stdout_to = output::pipe;
  std::optional<std::string> stdout_file;  // redirect standard output here
  bool ignore_sigpipe = false;             // start the child with SIGPIPE ignored
  bool drop_root = false;                  // when root, run as nobody
  std::string cwd;                         // empty: the test's own
  std::vector<int> closed_fds;             // closed in the child before exec
  // How long to wait for the child; unbounded without one. With one, the
  // child runs in a process group of its own, and when the time is up the
  // whole group is killed: the child and whatever it started.
  std::optional<std::chrono::milliseconds> timeout;
};

struct run_result {
  int exit_status = -1;    // -1 when ended by a signal
  int signal = 0;          // the signal that ended it, else 0
  std::string out;         // standard output, when a pipe
  std::string err;         // standard error
  bool timed_out = false;  // killed at run_options::timeout
};

// Whether a program that the build looked for (find_program) was found.
[[nodiscard]] inline bool found(std::string_view path) {
  return !path.empty() && !path.ends_with("-NOTFOUND");
}

// Runs argv[0] (a path) with `argv`; standard input is the null device.
run_result run(const std::vector<std::string>& argv, const run_options& options = {});

// Runs a shell command line; for test set-up, where the test states the
// command itself.
run_result shell(const std::string& command, const run_options& options = {});

// A child that runs on while the test talks to it. Its standard input is the
// null device, its standard error the test's own, and its standard output a
// pipe that read_line() reads. It is killed when the test process ends, even
// by a crash, and at the latest by the destructor; it runs in a process group
// of its own, and stop() ends the group: the child and whatever it started.
class background_process {
 public:
  explicit background_process(const std::vector<std::string>& argv);
  background_process(const background_process&) = delete;
  background_process& operator=(const background_process&) = delete;
  ~background_process();

  // The next line of its standard output, without the line feed; nothing
  // when no whole line comes within `timeout`, or the output ends first.
  [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  // Whether it has neither exited nor been killed yet.
  [[nodiscard]] bool running();

  // Its process id, for what /proc tells of it.
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Sends SIGTERM, gives it `grace` to end, then sends SIGKILL; how it ended
  // (`out` and `err` stay empty). Once stopped, returns the same again.
  run_result stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;  // read from the pipe, not yet returned as a line
  std::optional<run_result> ended_;
};

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_PROCESS_HPP
