// The readers and writers of each object format, for target.cpp and
// object.cpp.
#ifndef BUILTIN_TREE_GENERATOR_OBJECT_FORMATS_HPP
#define BUILTIN_TREE_GENERATOR_OBJECT_FORMATS_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "object.hpp"
#include "target.hpp"
#include "walk/failure.hpp"

namespace builtin_tree::gen {

// Each reader takes the whole file, which starts with its format's magic
// number, and fills the target's fields for that format.
[[nodiscard]] status read_elf_target(std::string_view file, const std::string& path, target& out);
[[nodiscard]] status read_coff_target(std::string_view file, const std::string& path, target& out);
[[nodiscard]] status read_mach_o_target(std::string_view file, const std::string& path,
                                        target& out);

[[nodiscard]] std::uint64_t elf_section_offset(const target& t);
[[nodiscard]] std::uint64_t coff_section_offset(const target& t);
[[nodiscard]] std::uint64_t mach_o_section_offset(const target& t);

// True when the target's linker places a large tree beyond the reach of
// the rest of the program's 32-bit references (x86-64).
[[nodiscard]] bool elf_has_large_data(const target& t);

[[nodiscard]] object_frame elf_frame(const target& t, const section_layout& section);
[[nodiscard]] object_frame coff_frame(const target& t, const section_layout& section);
[[nodiscard]] object_frame mach_o_frame(const target& t, const section_layout& section);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_OBJECT_FORMATS_HPP
