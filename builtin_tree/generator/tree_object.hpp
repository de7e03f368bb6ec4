// Writes a tree's object file: walks the directories, copying each file's
// bytes into the object's section as it goes, then lays the entries after them
// and frames the section as the target's format asks.
#ifndef BUILTIN_TREE_GENERATOR_TREE_OBJECT_HPP
#define BUILTIN_TREE_GENERATOR_TREE_OBJECT_HPP

#include <span>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "object/target.hpp"
#include "scan.hpp"

namespace builtin_tree::gen {

// Writes `output`, an object for `t` that defines the tree `variable` over
// `dirs` below `base` (see scan()), and leaves in `root` what it laid in.
// On failure `output` is left as it was.
[[nodiscard]] status write_tree_object(const target& t, std::string_view variable,
                                       const std::string& base, std::span<const std::string> dirs,
                                       const std::string& output, node& root);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_TREE_OBJECT_HPP
