/*
 * Prepares what a generator run needs: its options, its command line and its input trees. The
 * arguments name relative paths, so they go with in_dir() set to the directory in which the trees
 * are made.
 */
#include "generator_run.hpp"

#include <algorithm>

namespace builtin_tree::testing {

run_options in_dir(const std::string& cwd, bool as_nobody) {
  run_options o;
  o.cwd = cwd;
  o.drop_root = as_nobody;
  return o;
}

std::vector<std::string> with_standard_args(std::vector<std::string> argv) {
  argv.insert(argv.end(), standard_args.begin(), standard_args.end());
  return argv;
}

void make_common_tree(const scratch& s) {
  make_dir(s.path("in"));
  make_dir(s.path("in/d"));
  write_file(s.path("in/d/file.txt"), "file\n");
  make_dir(s.path("in/d/sub"));
  write_file(s.path("in/d/sub/inner.txt"), "inner\n");
  write_file(s.path("in/plain"), "plain\n");
  make_dir(s.path("out"), 0777);
  // Contents that stand for an earlier run's outputs, so that a case can tell a file left alone
  // from one replaced.
  write_file(s.path("out/t.o"), "old");
  write_file(s.path("out/t.d"), "old");
}

void make_sorting_tree(const scratch& s, bool reversed) {
  std::vector<std::string> dirs{"d/c", "d/c-"};
  // As whole strings "d/c-/x" sorts before "d/c/y", since '-' is 0x2d and '/' is 0x2f; by path
  // elements "c" comes before "c-".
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

}  // namespace builtin_tree::testing
