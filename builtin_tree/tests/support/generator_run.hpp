// The generator as a build runs it, a child process, and the trees that the
// cases run it on.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_RUN_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_RUN_HPP

#include <string>
#include <vector>

#include "process.hpp"
#include "scratch.hpp"

namespace builtin_tree::testing {

inline const std::string generator = BUILTIN_TREE_GENERATOR;

run_options in_dir(const std::string& cwd, bool as_nobody = false);

// in/d holds a file and a subdirectory with a file; in/plain is a regular
// file; out/ (open to all) holds the outputs of an earlier run.
void make_common_tree(const scratch& s);

// Run from the scratch directory.
inline const std::vector<std::string> standard_args = {
    "--variable", "t", "--output", "out/t.o", "--depfile", "out/t.d", "--base", "in", "--", "d"};

// `argv`, a program and any options of its own, followed by standard_args.
[[nodiscard]] std::vector<std::string> with_standard_args(std::vector<std::string> argv = {
                                                              generator});

// Names whose byte order differs from other orders (case, a dash after a
// prefix, UTF-8), made in the given order or the reverse, directories first.
// Where a file system lists entries as they were made, the second tree is
// read in another order; the output must not follow it.
void make_sorting_tree(const scratch& s, bool reversed);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_GENERATOR_RUN_HPP
