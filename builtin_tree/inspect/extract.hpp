// Takes a tree, or a part of it, out to a directory on disk.
#ifndef BUILTIN_TREE_INSPECT_EXTRACT_HPP
#define BUILTIN_TREE_INSPECT_EXTRACT_HPP

#include <string>
#include <string_view>

#include "tree_reader.hpp"

namespace builtin_tree::inspect {

// Writes what `path` names in `tree` into the directory `to`, made where
// missing: a file or a directory, with everything below it, under its own
// name; the root's entries for ".". Every path is checked against the
// tree's rules before anything is written, and each directory and file is
// made only where nothing is, a link included, never through one: nothing
// lands outside `to`, and nothing there is written over.
[[nodiscard]] gen::status extract(const tree_read& tree, std::string_view path,
                                  const std::string& to);

}  // namespace builtin_tree::inspect

#endif  // BUILTIN_TREE_INSPECT_EXTRACT_HPP
