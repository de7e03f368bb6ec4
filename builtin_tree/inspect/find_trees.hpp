// The trees that a file holds: those that a symbol names, and, in a file
// whose symbols are stripped, those that their mark finds (layout/table.hpp);
// each read whole before it is believed, and each told once.
#ifndef BUILTIN_TREE_INSPECT_FIND_TREES_HPP
#define BUILTIN_TREE_INSPECT_FIND_TREES_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image.hpp"
#include "tree_reader.hpp"

namespace builtin_tree::inspect {

struct found_tree {
  std::string symbol;        // empty where only the mark found it
  std::string variable;      // the C++ name that the symbol spells, where it does
  std::string name;          // the variable as the program names it (see name_in_program())
  std::string section;       // the region's name, empty for a segment
  std::uint64_t offset = 0;  // of the variable in the file
  tree_read tree;
};

// A tree that its symbol and mark say is one, which does not read as one.
struct damaged_tree {
  std::string symbol;
  std::string variable;
  std::string name;
  std::uint64_t offset = 0;
  gen::failure fault;  // its path in the tree, and why
};

struct trees_found {
  std::vector<found_tree> trees;  // in the order of their offsets
  std::vector<damaged_tree> damaged;
};

// The trees of `file`, read as `img` says.
[[nodiscard]] trees_found find_trees(std::string_view file, const image& img);

// The variable that `symbol` names for `t`, as the generator spells it
// (generator/object/target.hpp), or empty where it spells none.
[[nodiscard]] std::string variable_of(const gen::target& t, std::string_view symbol);

// The name by which the program reads the tree `variable`: builtin_tree_embed()
// lays each in a namespace builtin_tree::embedded_<16 hexadecimal digits> of
// its own, whose header brings it into the variable's namespace.
[[nodiscard]] std::string_view name_in_program(std::string_view variable);

}  // namespace builtin_tree::inspect

#endif  // BUILTIN_TREE_INSPECT_FIND_TREES_HPP
