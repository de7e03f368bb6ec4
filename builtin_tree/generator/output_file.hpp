// Writes a file whole: into a temporary file beside it, renamed into place,
// so that a failed or interrupted run never leaves a truncated file.
#ifndef BUILTIN_TREE_GENERATOR_OUTPUT_FILE_HPP
#define BUILTIN_TREE_GENERATOR_OUTPUT_FILE_HPP

#include <string>
#include <string_view>

#include "failure.hpp"

namespace builtin_tree::gen {

[[nodiscard]] status write_whole(const std::string& path, std::string_view contents);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_OUTPUT_FILE_HPP
