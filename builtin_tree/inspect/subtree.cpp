/*
 * Finds an entry by its exact path with a linear search, then marks the run of entries that follow
 * it and belong to it.
 */
#include "subtree.hpp"

namespace builtin_tree::inspect {

gen::status find_subtree(const tree_read& tree, std::string_view path, subtree& out) {
  const std::vector<tree_entry>& entries = tree.entries;
  std::size_t i = 0;
  while (i < entries.size() && entries[i].path != path) ++i;
  if (i == entries.size()) return gen::failure{std::string(path), "is not in the tree"};
  out.entry = i;
  out.end = i + 1;
  if (i == 0) {
    // Everything is below the root, yet no path starts with "./", so the prefix test would find
    // nothing.
    out.end = entries.size();
  } else if (entries[i].is_dir) {
    // The slash keeps "ab" out of the run of "a".
    const std::string below = std::string(path) + "/";
    while (out.end < entries.size() && entries[out.end].path.starts_with(below)) ++out.end;
  }
  return std::nullopt;
}

std::string_view name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace builtin_tree::inspect
