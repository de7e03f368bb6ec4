// What the tests of builtin-tree-inspect share: the command run as a child
// process, the directories they lay in, and the model they judge its JSON
// by, made without the reader: the JSON as Python parses it. What it takes
// out is judged by walked() (scratch.hpp).
#ifndef BUILTIN_TREE_TESTS_INSPECT_INSPECTION_HPP
#define BUILTIN_TREE_TESTS_INSPECT_INSPECTION_HPP

#include <map>
#include <string>
#include <vector>

#include "process.hpp"
#include "scratch.hpp"

namespace builtin_tree::testing {

// Runs builtin-tree-inspect with `args`.
run_result inspect(const std::vector<std::string>& args);

// Makes the directory `dir` with names of spaces, a leading dot and UTF-8,
// an empty file, an empty directory, a sibling that sorts after sub/'s
// entries in a whole-path order, a file of every byte value and text that
// compresses; and a name with a newline where `windows_names` is false.
void make_data(const std::string& dir, bool windows_names = false);

// Checks `json` against `schema`, a schema as docs/inspect.md shows them
// (doc_block()), and gives the value of the Python `expression` of the document
// `d`, or the checker's complaint.
[[nodiscard]] std::string json_value(const scratch& s, const std::string& json,
                                     const std::string& schema, const std::string& expression);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_INSPECT_INSPECTION_HPP
