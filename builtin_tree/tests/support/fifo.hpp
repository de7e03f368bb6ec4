// A FIFO given to the generator for a file it reads (a reference object, a
// shard list) holds the run up once it has begun, until the test writes it.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_FIFO_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_FIFO_HPP

#include <string>
#include <string_view>

namespace builtin_tree::testing {

// The FIFO at `path` open for writing, once a reader has opened it. Gives up
// after a minute without one, rather than hang the test.
[[nodiscard]] int fifo_writer(const std::string& path);

// Writes `bytes` to the FIFO `fd`, and closes it.
void fill_fifo(int fd, std::string_view bytes);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_FIFO_HPP
