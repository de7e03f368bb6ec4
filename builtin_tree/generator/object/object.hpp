// Writes the tree's object file: one read-only data section, laid out by the
// caller, and one symbol, the tree's variable, in it; no relocations. One
// writer per object format behind these functions.
#ifndef BUILTIN_TREE_GENERATOR_OBJECT_OBJECT_HPP
#define BUILTIN_TREE_GENERATOR_OBJECT_OBJECT_HPP

#include <cstdint>
#include <string>

#include "target.hpp"
#include "walk/failure.hpp"

namespace builtin_tree::gen {

// The section's size and where the variable's symbol stands in it.
struct section_layout {
  std::uint64_t size = 0;
  std::uint64_t symbol_offset = 0;
  std::uint64_t symbol_size = 0;
  std::string symbol;  // as symbol_name() spells it for the target
};

// An object file is `head`, the section's bytes, then `tail`.
struct object_frame {
  std::string head;
  std::string tail;
};

// Where the section's bytes start in the object file: the size of `head`,
// which does not depend on the section.
[[nodiscard]] std::uint64_t section_offset(const target& t);

// The largest file and the largest section that the target can hold: a file
// must fit its size_t, and the section the reach of its code's references
// where the format has no large-data section.
[[nodiscard]] std::uint64_t largest_file(const target& t);
[[nodiscard]] std::uint64_t largest_section(const target& t);

// The head and tail of an object for `section`. Every byte that depends on
// the input comes from `t` and `section`, so that the same inputs give the
// same object.
[[nodiscard]] object_frame frame_object(const target& t, const section_layout& section);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_OBJECT_OBJECT_HPP
