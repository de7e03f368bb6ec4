// What the command prints: the trees of a file and the entries of a tree,
// as text for people, every outside byte escaped (src/printable.hpp), and
// as JSON for scripts, whose schema docs/inspect.md gives.
#ifndef BUILTIN_TREE_INSPECT_REPORT_HPP
#define BUILTIN_TREE_INSPECT_REPORT_HPP

#include <string>
#include <string_view>

#include "find_trees.hpp"
#include "image.hpp"
#include "subtree.hpp"

namespace builtin_tree::inspect {

// `file` being the path the command was given. Trees are numbered from 1
// in the order of trees_found::trees.
[[nodiscard]] std::string trees_text(std::string_view file, const image& img,
                                     const trees_found& found);
[[nodiscard]] std::string trees_json(std::string_view file, const image& img,
                                     const trees_found& found);

// The entries of `part` in tree number `number`: what it names, or what a
// directory holds below it.
[[nodiscard]] std::string entries_text(const found_tree& tree, subtree part);
[[nodiscard]] std::string entries_json(std::string_view file, const found_tree& tree,
                                       std::size_t number, subtree part);

// A fault of a tree: its path in the tree and why, or why alone where it
// lies in the tree as a whole.
[[nodiscard]] std::string fault_text(const gen::failure& fault);

// A string of JSON: the bytes as they are where they are well-formed UTF-8,
// escaped as printable() escapes them where they are not.
[[nodiscard]] std::string json_string(std::string_view bytes);

}  // namespace builtin_tree::inspect

#endif  // BUILTIN_TREE_INSPECT_REPORT_HPP
