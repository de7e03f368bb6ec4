// What a path names in a tree that the reader read: the entry, and the run
// of entries below it, which walk() order keeps together.
#ifndef BUILTIN_TREE_INSPECT_SUBTREE_HPP
#define BUILTIN_TREE_INSPECT_SUBTREE_HPP

#include <cstddef>
#include <string_view>

#include "tree_reader.hpp"

namespace builtin_tree::inspect {

struct subtree {
  std::size_t entry = 0;  // in tree_read::entries
  std::size_t end = 0;    // past the last entry below it
};

// What `path` names ("." the root), or a failure naming it.
[[nodiscard]] gen::status find_subtree(const tree_read& tree, std::string_view path, subtree& out);

// The last element of `path`, the entry's name, and what comes before it
// ("" for an element of the root).
[[nodiscard]] std::string_view name_of(std::string_view path);
[[nodiscard]] std::string_view parent_of(std::string_view path);

}  // namespace builtin_tree::inspect

#endif  // BUILTIN_TREE_INSPECT_SUBTREE_HPP
