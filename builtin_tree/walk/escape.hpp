// Quoting of outside bytes (file names, paths) for the generator's messages,
// so that no name can change what a message means or does to a terminal; and
// the escapes of the lists it reads, in which any name can be written.
#ifndef BUILTIN_TREE_WALK_ESCAPE_HPP
#define BUILTIN_TREE_WALK_ESCAPE_HPP

#include <string>
#include <string_view>

namespace builtin_tree::gen {

// `bytes` fit for a one-line message, escaped as src/printable.hpp says.
[[nodiscard]] std::string printable(std::string_view bytes);

// Appends `field` of a list to `out`, each "\\" read as a backslash, "\t" as a
// tab and "\n" as a newline; false where another backslash escapes nothing.
[[nodiscard]] bool unescape_field(std::string_view field, std::string& out);

// What a list says of a field that unescape_field() refuses.
inline constexpr std::string_view unescaped_backslash =
    "holds a backslash that escapes nothing: write \\\\, \\t or \\n";

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_ESCAPE_HPP
