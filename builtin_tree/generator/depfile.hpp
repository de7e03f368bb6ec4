// Writes the depfile that makes a build re-run the generator when anything in
// the embedded directories changes: every directory (for entries added or
// removed) and every file (for contents).
#ifndef BUILTIN_TREE_GENERATOR_DEPFILE_HPP
#define BUILTIN_TREE_GENERATOR_DEPFILE_HPP

#include <string>

#include "failure.hpp"
#include "scan.hpp"

namespace builtin_tree::gen {

// A path that Make's syntax cannot spell (a newline, '$', ':', '#', a
// backslash and the like) is listed as a symbolic link to it in the directory
// `<depfile>.links`; build tools follow links when they check times. That
// directory is emptied on every run.
[[nodiscard]] status write_depfile(const std::string& depfile, const std::string& target,
                                   const node& root);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_DEPFILE_HPP
