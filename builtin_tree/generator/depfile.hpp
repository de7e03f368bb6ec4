// Writes the depfile that makes a build re-run a step of the generator when
// what it read changes: directories (for entries added or removed) and files
// (for contents).
#ifndef BUILTIN_TREE_GENERATOR_DEPFILE_HPP
#define BUILTIN_TREE_GENERATOR_DEPFILE_HPP

#include <span>
#include <string>

#include "failure.hpp"

namespace builtin_tree::gen {

// A path that Make's syntax cannot spell (a newline, '$', ':', '#', a
// backslash and the like) is listed as a symbolic link to it in the directory
// `<depfile>.links`; build tools follow links when they check times. That
// directory is emptied on every run.
[[nodiscard]] status write_depfile(const std::string& depfile, const std::string& target,
                                   std::span<const std::string> paths);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_DEPFILE_HPP
