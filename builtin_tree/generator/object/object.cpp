#include "object.hpp"

#include "formats.hpp"

namespace builtin_tree::gen {

std::uint64_t section_offset(const target& t) {
  switch (t.format) {
    case object_format::elf:
      return elf_section_offset(t);
    case object_format::coff:
      return coff_section_offset(t);
    case object_format::mach_o:
      return mach_o_section_offset(t);
  }
  return 0;
}

std::uint64_t largest_file(const target& t) {
  return t.wide ? std::uint64_t{1} << 62U : (std::uint64_t{1} << 32U) - 1;
}

std::uint64_t largest_section(const target& t) {
  // Code reaches data with 32-bit offsets, so the tree must leave room for
  // the rest of the program, unless the format has a large-data section.
  if (t.format == object_format::elf && elf_has_large_data(t)) return largest_file(t);
  return std::uint64_t{1} << 31U;
}

object_frame frame_object(const target& t, const section_layout& section) {
  switch (t.format) {
    case object_format::elf:
      return elf_frame(t, section);
    case object_format::coff:
      return coff_frame(t, section);
    case object_format::mach_o:
      return mach_o_frame(t, section);
  }
  return {};
}

}  // namespace builtin_tree::gen
