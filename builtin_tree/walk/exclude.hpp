// The patterns that leave entries out of a tree, as ignore files spell them:
// `*.map`, `.git/`, `**/.DS_Store`, `secret/*.pem`. A pattern is matched
// against an entry's path below its DIR, element by element: `*` matches
// any run of bytes within one element, `?` one character, `**` as a whole
// element any number of elements (at the end, one or more: what is below),
// and `\` makes the character after it plain. A pattern without a `/` (but a last one) matches a
// name at any depth; one with a `/` is anchored at the DIR. A last `/` matches a directory alone. A
// directory left out leaves out everything below it.
#ifndef BUILTIN_TREE_WALK_EXCLUDE_HPP
#define BUILTIN_TREE_WALK_EXCLUDE_HPP

#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace builtin_tree::gen {

class exclusions {
 public:
  // Adds the pattern `text`; fails, naming it, when it is empty, absolute,
  // not well-formed UTF-8, or has an empty, "." or ".." element.
  [[nodiscard]] status add(std::string_view text);

  [[nodiscard]] bool empty() const { return patterns_.empty(); }

  // Whether the entry at `path` (below its DIR, elements joined by `/`) is
  // left out; `is_dir` where it is a directory.
  [[nodiscard]] bool excludes(std::string_view path, bool is_dir) const;

  // Whether some pattern would leave `path` out were it a directory and not
  // otherwise: then only what it is decides.
  [[nodiscard]] bool depends_on_kind(std::string_view path) const {
    return excludes(path, true) && !excludes(path, false);
  }

 private:
  struct pattern {
    std::vector<std::string> elements;  // "**" is any number of elements
    bool directory_only = false;
  };
  std::vector<pattern> patterns_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_EXCLUDE_HPP
