// Reads the directories to embed into a tree of nodes, refusing what a tree
// cannot hold.
#ifndef BUILTIN_TREE_GENERATOR_SCAN_HPP
#define BUILTIN_TREE_GENERATOR_SCAN_HPP

#include <span>
#include <string>
#include <vector>

#include "failure.hpp"

namespace builtin_tree::gen {

struct node {
  std::string name;    // one path element; empty for the root
  std::string source;  // where it is on disk; empty for a directory made up
                       // to hold a DIRECTORY of several elements
  bool is_dir = false;
  std::vector<node> children;  // in ascending byte order of their names
};

// Lays each of `dirs` (valid paths relative to `base`) into the returned root
// under its own path, with everything below it. Fails on a path that is not
// valid or not a directory, on overlapping `dirs`, and on any entry below them
// that is not a directory or regular file, cannot be read, or whose name is
// not well-formed UTF-8.
[[nodiscard]] status scan(const std::string& base, std::span<const std::string> dirs, node& root);

// Calls `visit` with `n` and every node below it that has a source, parents
// before their children.
template <class Visit>
void for_each_source(const node& n, Visit&& visit) {
  if (!n.source.empty()) visit(n);
  for (const node& child : n.children) for_each_source(child, visit);
}

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_SCAN_HPP
