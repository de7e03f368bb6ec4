// Runs a program as a child process, as a user would, and collects what it
// printed and how it ended.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_PROCESS_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_PROCESS_HPP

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
};

struct run_result {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;        // the signal that ended it, else 0
  std::string out;       // standard output, when a pipe
  std::string err;       // standard error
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

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_PROCESS_HPP
