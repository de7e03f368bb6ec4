// Quoting of outside bytes (file names, paths) for the generator's messages,
// so that no name can change what a message means or does to a terminal.
#ifndef BUILTIN_TREE_WALK_ESCAPE_HPP
#define BUILTIN_TREE_WALK_ESCAPE_HPP

#include <string>
#include <string_view>

namespace builtin_tree::gen {

// `bytes` fit for a one-line message: control bytes, C1 controls, the marks
// that reorder or break text, and backslashes escaped, and every byte of 0x80
// and above too unless the whole is well-formed UTF-8.
[[nodiscard]] std::string printable(std::string_view bytes);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_ESCAPE_HPP
