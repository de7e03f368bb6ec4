// The headers of COFF files, as the PE format and winnt.h give them, which
// the generator and the inspector's reader of objects and images share: the
// sizes of their records, and where an object's tables lie, read from its
// file header, plain or /bigobj.
#ifndef BUILTIN_TREE_GENERATOR_OBJECT_COFF_HEADERS_HPP
#define BUILTIN_TREE_GENERATOR_OBJECT_COFF_HEADERS_HPP

#include <cstdint>
#include <optional>
#include <string_view>

#include "layout/bytes.hpp"

namespace builtin_tree::gen::coff {

constexpr std::uint64_t IMAGE_SIZEOF_FILE_HEADER = 20;
constexpr std::uint64_t IMAGE_SIZEOF_SECTION_HEADER = 40;
constexpr std::uint64_t IMAGE_SIZEOF_SYMBOL = 18;
constexpr std::uint64_t IMAGE_SIZEOF_SHORT_NAME = 8;

// A symbol's StorageClass: of value 0, a static symbol names its section.
constexpr std::uint8_t IMAGE_SYM_CLASS_STATIC = 3;

// An MS-DOS header's e_lfanew: where a PE image's signature stands.
constexpr std::uint64_t e_lfanew = 0x3C;
constexpr std::string_view IMAGE_DOS_SIGNATURE = "MZ";
constexpr std::string_view IMAGE_NT_SIGNATURE = std::string_view("PE\0\0", 4);

// A /bigobj object starts with an ANON_OBJECT_HEADER_BIGOBJ: Sig1 is
// IMAGE_FILE_MACHINE_UNKNOWN and Sig2 0xFFFF where a plain object has its
// Machine and NumberOfSections, then Version and ClassID tell the kind. Its
// symbols are IMAGE_SYMBOL_EX records, whose SectionNumber has 32 bits.
constexpr std::uint16_t IMAGE_FILE_MACHINE_UNKNOWN = 0x0;
constexpr std::uint16_t IMAGE_FILE_MACHINE_UNKNOWN_SIG2 = 0xFFFF;
constexpr std::uint64_t sizeof_ANON_OBJECT_HEADER_BIGOBJ = 56;
constexpr std::uint64_t sizeof_IMAGE_SYMBOL_EX = 20;
constexpr std::uint16_t ANON_OBJECT_HEADER_BIGOBJ_VERSION = 2;
constexpr std::string_view ANON_OBJECT_HEADER_BIGOBJ_CLASS_ID =
    "\xc7\xa1\xba\xd1\xee\xba\xa9\x4b\xaf\x20\xfa\xf6\x6a\xa4\xdc\xb8";

// Where an object's tables are, read from its file header.
struct file_header {
  std::uint64_t machine = 0;
  std::uint64_t section_table = 0;  // the first IMAGE_SECTION_HEADER
  std::uint64_t number_of_sections = 0;
  std::uint64_t pointer_to_symbol_table = 0;
  std::uint64_t number_of_symbols = 0;
  std::uint64_t symbol_size = IMAGE_SIZEOF_SYMBOL;  // of each record of the symbol table
};

// Whether the file starts as an anonymous object does: a /bigobj object, an
// import library's member, or MSVC's intermediate code.
[[nodiscard]] inline bool is_anonymous(const byte_reader& r) {
  return r.u16(0) == IMAGE_FILE_MACHINE_UNKNOWN && r.u16(2) == IMAGE_FILE_MACHINE_UNKNOWN_SIG2;
}

// The IMAGE_FILE_HEADER at `at`: an object's at 0, an image's past its
// signature; nothing where the file is cut short of it.
[[nodiscard]] inline std::optional<file_header> read_file_header(const byte_reader& r,
                                                                 std::uint64_t at) {
  const auto machine = r.u16(at);
  const auto number_of_sections = r.u16(at + 2);
  const auto pointer_to_symbol_table = r.u32(at + 8);
  const auto number_of_symbols = r.u32(at + 12);
  const auto size_of_optional_header = r.u16(at + 16);
  if (!machine || !number_of_sections || !pointer_to_symbol_table || !number_of_symbols ||
      !size_of_optional_header) {
    return std::nullopt;
  }
  return file_header{*machine,
                     at + IMAGE_SIZEOF_FILE_HEADER + *size_of_optional_header,
                     *number_of_sections,
                     *pointer_to_symbol_table,
                     *number_of_symbols,
                     IMAGE_SIZEOF_SYMBOL};
}

// The ANON_OBJECT_HEADER_BIGOBJ of an anonymous object whose Version and
// ClassID make it /bigobj; nothing for another kind, or a file cut short.
[[nodiscard]] inline std::optional<file_header> read_bigobj_header(const byte_reader& r) {
  const auto version = r.u16(4);
  const auto machine = r.u16(6);
  const auto class_id = r.bytes(12, ANON_OBJECT_HEADER_BIGOBJ_CLASS_ID.size());
  const auto number_of_sections = r.u32(44);
  const auto pointer_to_symbol_table = r.u32(48);
  const auto number_of_symbols = r.u32(52);
  if (!is_anonymous(r) || !version || *version < ANON_OBJECT_HEADER_BIGOBJ_VERSION || !machine ||
      class_id != ANON_OBJECT_HEADER_BIGOBJ_CLASS_ID || !number_of_sections ||
      !pointer_to_symbol_table || !number_of_symbols) {
    return std::nullopt;
  }
  return file_header{*machine,
                     sizeof_ANON_OBJECT_HEADER_BIGOBJ,
                     *number_of_sections,
                     *pointer_to_symbol_table,
                     *number_of_symbols,
                     sizeof_IMAGE_SYMBOL_EX};
}

}  // namespace builtin_tree::gen::coff

#endif  // BUILTIN_TREE_GENERATOR_OBJECT_COFF_HEADERS_HPP
