// ELF, as the System V ABI's gABI gives it: the sections that the program
// has in memory, or its loaded segments where the section headers are gone,
// and the symbols of its symbol tables.
#include <limits>
#include <optional>
#include <unordered_map>

#include "image.hpp"
#include "layout/table.hpp"

namespace builtin_tree::inspect {

namespace {

using gen::byte_order;
using gen::byte_reader;

constexpr std::size_t EI_CLASS = 4;
constexpr std::size_t EI_DATA = 5;
constexpr std::uint8_t ELFCLASS32 = 1;
constexpr std::uint8_t ELFCLASS64 = 2;
constexpr std::uint8_t ELFDATA2LSB = 1;
constexpr std::uint8_t ELFDATA2MSB = 2;

constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t SHT_DYNSYM = 11;
constexpr std::uint64_t SHF_ALLOC = 0x2;
constexpr std::uint64_t SHN_LORESERVE = 0xFF00;
constexpr std::uint64_t SHN_XINDEX = 0xFFFF;
constexpr std::uint32_t PT_LOAD = 1;

struct section_header {
  std::uint64_t name, type, flags, address, offset, size, link, entry_size;
};

}  // namespace

// Both ELF classes share this one body, with field offsets worked out from the word size. Regions
// are collected before symbols, since a symbol is kept as an index into out.regions plus an offset
// there. The program headers are read when the sections gave no region. An empty status means
// success, also where nothing was found.
gen::status read_elf(std::string_view file, image& out) {
  if (file.size() <= EI_DATA) return malformed("its ELF header is cut short");
  const auto elf_class = static_cast<std::uint8_t>(file[EI_CLASS]);
  const auto data = static_cast<std::uint8_t>(file[EI_DATA]);
  if (elf_class != ELFCLASS32 && elf_class != ELFCLASS64) {
    return malformed("its ELF class is neither 32- nor 64-bit");
  }
  if (data != ELFDATA2LSB && data != ELFDATA2MSB) return malformed("its ELF byte order is unknown");
  const bool wide = elf_class == ELFCLASS64;
  const byte_order order = data == ELFDATA2LSB ? byte_order::little : byte_order::big;
  out.target.format = gen::object_format::elf;
  out.target.wide = wide;
  out.target.order = order;
  out.format = std::string("ELF ") + (wide ? "64" : "32") + "-bit " +
               (order == byte_order::little ? "little" : "big") + "-endian";

  const byte_reader r(file, order);
  const std::uint64_t word = wide ? 8 : 4;
  // The entry point and the two table offsets are one word each, after 24 bytes laid out alike in
  // both classes: 24 + 3 * 8 = 48 in a 64-bit file, 24 + 3 * 4 = 36 in a 32-bit one.
  const std::uint64_t after_entry = 24 + 3 * word;  // e_flags
  const auto machine = r.u16(18);
  const auto phoff = r.word(24 + word, wide);
  const auto shoff = r.word(24 + 2 * word, wide);
  const auto phentsize = r.u16(after_entry + 6);
  const auto phnum = r.u16(after_entry + 8);
  const auto shentsize = r.u16(after_entry + 10);
  auto shnum = r.u16(after_entry + 12);
  auto shstrndx = r.u16(after_entry + 14);
  // A read past the end gives an empty optional, so this one test covers the whole header, and the
  // fields may be dereferenced freely below.
  if (!machine || !phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum || !shstrndx) {
    return malformed("its ELF header is cut short");
  }
  out.target.machine = static_cast<std::uint32_t>(*machine);

  const std::uint64_t shdr_size = wide ? 64 : 40;
  // Reads one section header, or gives nothing where it runs past the file. The limits are tested
  // by division and subtraction, because index and *shoff come from the file and the sum could
  // wrap round to a valid offset.
  const auto header = [&](std::uint64_t index) -> std::optional<section_header> {
    if (index > std::numeric_limits<std::uint64_t>::max() / shdr_size ||
        *shoff > std::numeric_limits<std::uint64_t>::max() - index * shdr_size) {
      return std::nullopt;
    }
    const std::uint64_t at = *shoff + index * shdr_size;
    const auto name = r.u32(at);
    const auto type = r.u32(at + 4);
    const auto flags = r.word(at + 8, wide);
    const auto address = r.word(at + 8 + word, wide);
    const auto offset = r.word(at + 8 + 2 * word, wide);
    const auto size = r.word(at + 8 + 3 * word, wide);
    const auto link = r.u32(at + 8 + 4 * word);
    // Past the four words from at + 8 come link and info, 4 bytes each, and the alignment word:
    // the entry size lies at 16 + 5 * 8 = 56 in a 64-bit header, at 36 in a 32-bit one.
    const auto entry_size = r.word(at + 16 + 5 * word, wide);
    if (!name || !type || !flags || !address || !offset || !size || !link || !entry_size) {
      return std::nullopt;
    }
    return section_header{*name, *type, *flags, *address, *offset, *size, *link, *entry_size};
  };
  std::vector<section_header> sections;
  // A zero table offset means that the file has no section headers; the segments below are then
  // the source of regions.
  if (*shoff != 0) {
    if (*shentsize != shdr_size) return malformed("its ELF section headers are of an unknown size");
    // More sections than the header counts keep their count, and the names'
    // index, in the first header.
    const std::optional<section_header> first = header(0);
    if (!first) return malformed("its ELF section headers lie outside the file");
    std::uint64_t count = *shnum == 0 ? first->size : *shnum;
    std::uint64_t names_index = *shstrndx == SHN_XINDEX ? first->link : *shstrndx;
    // The count may be a 64-bit number from the first header, so it is held to what the file has
    // room for before the loop allocates: a file of 6400 bytes has room for 100 headers of 64
    // bytes.
    if (count > file.size() / shdr_size)
      return malformed("its ELF section headers lie outside the file");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::optional<section_header> h = header(i);
      if (!h) return malformed("its ELF section headers lie outside the file");
      sections.push_back(*h);
    }
    // A names index out of range is no failure: the regions are then kept with empty names.
    const auto names = names_index < sections.size()
                           ? r.bytes(sections[names_index].offset, sections[names_index].size)
                           : std::nullopt;
    // Where each section that the program holds in memory is a region.
    std::unordered_map<std::uint64_t, std::size_t> region_of;
    // Index 0 is the reserved null section. Leaving it out also means that undefined symbols,
    // whose section index is 0, find no region later.
    for (std::uint64_t i = 1; i < sections.size(); ++i) {
      const section_header& h = sections[i];
      // SHT_NOBITS sections, such as .bss, take memory but have no bytes in the file. The bounds
      // test matters to find_trees(), which cuts each region out of the file by its offset and
      // size.
      if ((h.flags & SHF_ALLOC) == 0 || h.type == SHT_NOBITS || !r.bytes(h.offset, h.size)) {
        continue;
      }
      std::string name;
      if (names) {
        if (const auto n = byte_reader(*names, order).c_string(h.name)) name = *n;
      }
      // Taken before the push, the size is the new region's index. Skipped sections make the two
      // numberings differ, so symbols need this map.
      region_of.emplace(i, out.regions.size());
      out.regions.push_back({name, h.offset, h.size, h.address});
    }
    // Symbols of a tree's size, defined in one of those regions.
    const std::uint64_t sym_size = wide ? 24 : 16;
    for (const section_header& table : sections) {
      // A symbol listed in both tables is added twice here; find_trees() passes over an offset
      // where it already has a tree.
      if (table.type != SHT_SYMTAB && table.type != SHT_DYNSYM) continue;
      const auto symbols = r.bytes(table.offset, table.size);
      // A symbol table's link is the section index of its string table. Where either lies outside
      // the file, the table is skipped and the others are still read.
      const auto strings = table.link < sections.size()
                               ? r.bytes(sections[table.link].offset, sections[table.link].size)
                               : std::nullopt;
      if (!symbols || !strings) continue;
      const byte_reader s(*symbols, order);
      const byte_reader text(*strings, order);
      // Entry 0 is the reserved undefined symbol. The bound drops a partial entry at the end: in a
      // table of 100 bytes with 24-byte entries, 24, 48 and 72 are read, and 96 is not, as 120 is
      // past the end.
      for (std::uint64_t at = sym_size; at + sym_size <= symbols->size(); at += sym_size) {
        const auto name = s.u32(at);
        // The two classes order a symbol's fields differently: the section index comes before
        // value and size in a 64-bit entry, and after them in a 32-bit one.
        const auto value = wide ? s.u64(at + 8) : s.u32(at + 4);
        const auto size = wide ? s.u64(at + 16) : s.u32(at + 8);
        const auto index = s.u16(wide ? at + 6 : at + 14);
        // Section indices from SHN_LORESERVE up are special values, such as those for absolute and
        // common symbols, and name no section to look up.
        if (!name || !value || !size || !index || *size != gen::tree_size ||
            *index >= SHN_LORESERVE) {
          continue;
        }
        const auto found = region_of.find(*index);
        const auto symbol_name = text.c_string(*name);
        if (found == region_of.end() || !symbol_name) continue;
        const region& where = out.regions[found->second];
        // The value is an address in a linked file and an offset in an object file, where the
        // region's address is 0, so one subtraction serves both. The first test keeps it from
        // wrapping. With address 0x1000 and size 0x200, 0x1040 gives offset 0x40 and 0x1200 is
        // dropped.
        if (*value < where.address || *value - where.address >= where.size) continue;
        out.symbols.push_back({std::string(*symbol_name), found->second, *value - where.address});
      }
    }
  }
  // Segments cover the same bytes as the sections, so adding them too would list those bytes
  // twice.
  if (!out.regions.empty()) return std::nullopt;
  // No section headers: the loaded segments.
  const std::uint64_t phdr_size = wide ? 56 : 32;
  // The entry size is checked only where there are entries, since a file without program headers
  // may leave it 0.
  if (*phnum != 0 && *phentsize != phdr_size) {
    return malformed("its ELF program headers are of an unknown size");
  }
  for (std::uint64_t i = 0; i < *phnum; ++i) {
    const std::uint64_t at = *phoff + i * phdr_size;
    if (*phoff > std::numeric_limits<std::uint64_t>::max() - i * phdr_size) {
      return malformed("its ELF program headers lie outside the file");
    }
    const auto type = r.u32(at);
    // The 64-bit header has its flags right after the type, which moves the offset to 8; in the
    // 32-bit one the offset follows the type at 4.
    const auto offset = r.word(wide ? at + 8 : at + 4, wide);
    const auto address = r.word(wide ? at + 16 : at + 8, wide);
    // This is the size in the file, not in memory, which may be larger where a segment ends in
    // zero-filled data.
    const auto size = r.word(wide ? at + 32 : at + 16, wide);
    if (!type || !offset || !address || !size) {
      return malformed("its ELF program headers lie outside the file");
    }
    if (*type == PT_LOAD && r.bytes(*offset, *size)) {
      out.regions.push_back({"", *offset, *size, *address});
    }
  }
  return std::nullopt;
}

}  // namespace builtin_tree::inspect
