// What a reader of trees needs of a program, a shared library or an object
// file: where its sections' bytes lie, and its symbols. ELF (32- and 64-bit,
// either byte order), PE images and COFF objects (plain and /bigobj), and
// Mach-O, universal files of several included, read from the file's bytes
// with every offset checked against its end.
#ifndef BUILTIN_TREE_INSPECT_IMAGE_HPP
#define BUILTIN_TREE_INSPECT_IMAGE_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generator/object/target.hpp"

namespace builtin_tree::inspect {

// Bytes of the file that the program has in memory: a section, or a segment
// where the file keeps no section headers.
struct region {
  std::string name;           // the section's, empty for a segment
  std::uint64_t offset = 0;   // in the file
  std::uint64_t size = 0;     // of its bytes in the file
  std::uint64_t address = 0;  // in memory, or in an object's section: 0
  // Of the integers of a tree in it: its file's, or its slice's in a
  // universal Mach-O file.
  gen::byte_order order = gen::byte_order::little;
};

// A symbol defined in a region, which may name a tree's variable.
struct symbol {
  std::string name;
  std::size_t region = 0;    // in image::regions
  std::uint64_t offset = 0;  // in the region
};

struct image {
  std::string format;  // "ELF 64-bit little-endian": for the listing
  // The format, byte order, machine and C++ ABI, as the generator's targets
  // name them, so that a symbol's variable is told as the generator spells it.
  gen::target target;
  std::vector<region> regions;
  std::vector<symbol> symbols;
};

// The regions and symbols of `file`; fails with the reason alone, where the
// file is of no format here or its headers lie outside it.
[[nodiscard]] gen::status read_image(std::string_view file, image& out);

// The format readers behind read_image(), each given a file that starts with
// its magic number.
[[nodiscard]] gen::status read_elf(std::string_view file, image& out);
[[nodiscard]] gen::status read_coff(std::string_view file, image& out);
[[nodiscard]] gen::status read_mach_o(std::string_view file, image& out);

// A failure of a file's structure, with the reason alone.
[[nodiscard]] inline gen::failure malformed(std::string_view why) {
  return gen::failure{"", std::string(why)};
}

}  // namespace builtin_tree::inspect

#endif  // BUILTIN_TREE_INSPECT_IMAGE_HPP
