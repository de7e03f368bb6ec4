// Quoting of outside bytes (file names, paths) for the generator's messages,
// so that no name can change what a message means or does to a terminal.
#ifndef BUILTIN_TREE_WALK_ESCAPE_HPP
#define BUILTIN_TREE_WALK_ESCAPE_HPP

#include <string>
#include <string_view>

namespace builtin_tree::gen {

// `bytes` fit for a one-line message, escaped as src/printable.hpp says.
[[nodiscard]] std::string printable(std::string_view bytes);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_ESCAPE_HPP
