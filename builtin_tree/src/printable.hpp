// The escaping of outside bytes (paths, file names) for one-line messages,
// shared by a path_error's text and the generator's messages, so that no
// name can change what a message means or does to a terminal.
#ifndef BUILTIN_TREE_SRC_PRINTABLE_HPP
#define BUILTIN_TREE_SRC_PRINTABLE_HPP

#include <cstddef>
#include <string_view>

namespace builtin_tree {

// The bytes of `bytes` fit for a one-line message: control bytes, C1
// controls, the marks that reorder or break text, and backslashes escaped,
// and every byte of 0x80 and above too unless the whole is well-formed
// UTF-8. printable_size() counts them; write_printable() writes them from
// `out` and returns their end.
[[nodiscard]] std::size_t printable_size(std::string_view bytes) noexcept;
char* write_printable(std::string_view bytes, char* out) noexcept;

}  // namespace builtin_tree

#endif  // BUILTIN_TREE_SRC_PRINTABLE_HPP
