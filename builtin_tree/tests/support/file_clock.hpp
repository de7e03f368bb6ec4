// Files' times against the clock, for the cases that check which of two
// files is the newer, as a build tool does.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_FILE_CLOCK_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_FILE_CLOCK_HPP

#include <string>

namespace builtin_tree::testing {

// Waits until the clock that Linux times files by, which may lag the fine
// one by a tick, has passed the fine clock's now: a file changed from then
// on is later than anything that read the fine clock before.
void wait_for_the_file_clock();

// Whether `a` was last written before `b`.
[[nodiscard]] bool older(const std::string& a, const std::string& b);

// Sets the time of `path` to now, as an edit does, until it is newer than
// `output`: Linux times files by a clock that may lag by a tick the one
// that the output's time came from.
void touch(const std::string& path, const std::string& output);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_FILE_CLOCK_HPP
