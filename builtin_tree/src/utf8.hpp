// Well-formedness of UTF-8, shared by the path rules and the generator.
#ifndef BUILTIN_TREE_SRC_UTF8_HPP
#define BUILTIN_TREE_SRC_UTF8_HPP

#include <string_view>

namespace builtin_tree {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
[[nodiscard]] bool valid_utf8(std::string_view text) noexcept;

}  // namespace builtin_tree

#endif  // BUILTIN_TREE_SRC_UTF8_HPP
