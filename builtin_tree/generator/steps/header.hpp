// The header that declares a tree's variable, for a build that runs the
// generator itself (--header): `extern const ::builtin_tree::tree NAME;`
// inside NAME's namespaces, the symbol that the tree's object defines.
#ifndef BUILTIN_TREE_GENERATOR_STEPS_HEADER_HPP
#define BUILTIN_TREE_GENERATOR_STEPS_HEADER_HPP

#include <string>
#include <string_view>

#include "walk/failure.hpp"
#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

// Why `variable`, which has no variable_fault(), cannot name a tree, or
// empty when it can, as builtin_tree_embed() refuses it: a variable in a
// namespace std, to which no program may add; and, where a header declares
// it (`declared`), a name that the header would make mean something else: a
// variable main, std or builtin_tree in the global namespace, or one in a
// namespace builtin_tree of the caller's, which would be the library's.
[[nodiscard]] std::string name_fault(std::string_view variable, bool declared);

[[nodiscard]] std::string header_text(std::string_view variable);

// Writes the header of `variable` at `path` with the time `modified`, unless
// it holds those bytes already: the sources that include it then do not
// compile again for nothing.
[[nodiscard]] status write_header(const std::string& path, std::string_view variable,
                                  platform::file_time modified);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_STEPS_HEADER_HPP
