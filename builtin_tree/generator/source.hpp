// Writes the C++ source that defines a tree: a constant `builtin_tree::tree`
// over a table laid out by the assembler, file contents included with
// .incbin, so that neither the compiler nor the generator handles the bytes.
#ifndef BUILTIN_TREE_GENERATOR_SOURCE_HPP
#define BUILTIN_TREE_GENERATOR_SOURCE_HPP

#include <string>
#include <string_view>

#include "scan.hpp"

namespace builtin_tree::gen {

// True when `name` can be the tree's variable: a C++ identifier.
[[nodiscard]] bool valid_variable(std::string_view name);

// The source defining `const builtin_tree::tree <variable>` over `root`.
// `variable` must be valid_variable(); the sources of `root` must be absolute.
[[nodiscard]] std::string tree_source(std::string_view variable, const node& root);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_SOURCE_HPP
