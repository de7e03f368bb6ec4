// Arguments read from a file in place of the command line, for a build file
// that cannot spell every byte on one (a name with "$(" in a Makefile): only
// the file's own plain path is spelled there.
//
// One argument a line, each line ending in a newline, the last one's
// optional; an empty line is an empty argument. "\\" stands for a backslash,
// "\t" for a tab and "\n" for a newline; any other backslash and a NUL are
// refused.
#ifndef BUILTIN_TREE_GENERATOR_ARGUMENTS_HPP
#define BUILTIN_TREE_GENERATOR_ARGUMENTS_HPP

#include <string>
#include <string_view>
#include <vector>

#include "walk/failure.hpp"

namespace builtin_tree::gen {

// The arguments that `bytes`, the file named `file`, holds; a line that is
// not well formed fails as "<file>:<line>".
[[nodiscard]] status parse_arguments(std::string_view bytes, const std::string& file,
                                     std::vector<std::string>& out);

// Replaces each "--arguments FILE" (or "--arguments=FILE") among the options
// of `args`, before a "--", by the arguments FILE holds, as if written there.
// A file's arguments are not looked into again: one that holds --arguments
// is refused.
[[nodiscard]] status expand_arguments(std::vector<std::string>& args);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_ARGUMENTS_HPP
