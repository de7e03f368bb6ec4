// The test command: lists its built-in tree at the empty path, which is not a
// valid path, and reports the outcome on one line of standard output.
#include <unistd.h>
#include <builtin_tree/tree.hpp>

#include "fs_tree.hpp"  // the declaration of the built-in tree fs
#include "report.hpp"

int main() {
  const auto [entries, err] = fs.read_dir("");
  send_report(STDOUT_FILENO, entries, err);
  return 0;
}
