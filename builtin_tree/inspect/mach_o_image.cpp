// Mach-O, 32- and 64-bit, either byte order, as <mach-o/loader.h> and
// <mach-o/nlist.h> give it: the sections of its segments that hold bytes in
// the file, and the symbols of its symbol table.
#include <algorithm>
#include <optional>

#include "image.hpp"

namespace builtin_tree::inspect {

namespace {

using gen::byte_order;
using gen::byte_reader;

// mach_header.magic, as read little-endian: the file's own byte order
// where it reads as MH_MAGIC(_64), the other where it reads reversed.
constexpr std::uint32_t MH_MAGIC = 0xFEEDFACE;
constexpr std::uint32_t MH_MAGIC_64 = 0xFEEDFACF;
constexpr std::uint32_t MH_CIGAM_64 = 0xCFFAEDFE;

constexpr std::uint32_t LC_SEGMENT = 0x1;
constexpr std::uint32_t LC_SYMTAB = 0x2;
constexpr std::uint32_t LC_SEGMENT_64 = 0x19;

// section.flags & SECTION_TYPE: the kinds that hold no bytes in the file.
constexpr std::uint32_t SECTION_TYPE = 0xFF;
constexpr std::uint32_t S_ZEROFILL = 0x1;
constexpr std::uint32_t S_GB_ZEROFILL = 0xC;
constexpr std::uint32_t S_THREAD_LOCAL_ZEROFILL = 0x12;

constexpr std::uint8_t N_STAB = 0xE0;
constexpr std::uint8_t N_TYPE = 0x0E;
constexpr std::uint8_t N_SECT = 0x0E;

}  // namespace

gen::status read_mach_o(std::string_view file, image& out) {
  // The magic is read as little-endian whatever the file's order, and what it reads as tells the
  // order: the bytes fe ed fa cf give 0xCFFAEDFE, MH_CIGAM_64, so the file is 64-bit and
  // big-endian. The reversed 32-bit magic needs no constant, being what is left when the others
  // don't match.
  const auto magic = byte_reader(file, byte_order::little).u32(0);
  const bool wide = magic == MH_MAGIC_64 || magic == MH_CIGAM_64;
  const byte_order order =
      magic == MH_MAGIC || magic == MH_MAGIC_64 ? byte_order::little : byte_order::big;
  out.target.format = gen::object_format::mach_o;
  out.target.wide = wide;
  out.target.order = order;
  out.format = std::string("Mach-O ") + (wide ? "64" : "32") + "-bit " +
               (order == byte_order::little ? "little" : "big") + "-endian";

  const byte_reader r(file, order);
  const auto cputype = r.u32(4);
  const auto ncmds = r.u32(16);
  if (!cputype || !ncmds) return malformed("its Mach-O header is cut short");
  out.target.machine = static_cast<std::uint32_t>(*cputype);
  const std::uint64_t word = wide ? 8 : 4;
  const std::uint64_t segment_size = wide ? 72 : 56;
  const std::uint64_t section_size = wide ? 80 : 68;

  // The sections in the order that n_sect counts them, from 1: null where
  // one holds no bytes in the file.
  std::vector<std::optional<std::size_t>> region_of;
  std::uint64_t symoff = 0;
  std::uint64_t nsyms = 0;
  std::uint64_t stroff = 0;
  std::uint64_t strsize = 0;
  // The load commands follow the header, which has one more 4-byte field in 64-bit files.
  std::uint64_t at = wide ? 32 : 28;
  for (std::uint64_t i = 0; i < *ncmds; ++i) {
    const auto cmd = r.u32(at);
    const auto cmdsize = r.u32(at + 4);
    // A command is at least its own type and size, 8 bytes. Without that minimum a size of 0 would
    // keep the loop on the same command for as many rounds as ncmds says.
    if (!cmd || !cmdsize || *cmdsize < 8 || !r.bytes(at, *cmdsize)) {
      return malformed("its Mach-O load commands lie outside the file");
    }
    if (*cmd == (wide ? LC_SEGMENT_64 : LC_SEGMENT)) {
      // The section count and the flags are the last two 4-byte fields of the segment command,
      // hence 8 back from its end.
      const auto nsects = r.u32(at + segment_size - 8);
      // The min() keeps the subtraction from wrapping where the command is shorter than a segment
      // command. A 64-bit command of 232 bytes has room for (232 - 72) / 80 = 2 sections.
      if (!nsects ||
          *nsects > (*cmdsize - std::min<std::uint64_t>(*cmdsize, segment_size)) / section_size) {
        return malformed("a Mach-O segment's sections lie outside its command");
      }
      for (std::uint64_t j = 0; j < *nsects; ++j) {
        const std::uint64_t s = at + segment_size + j * section_size;
        const auto name = r.bytes(s, 16);
        const auto address = r.word(s + 32, wide);
        const auto size = r.word(s + 32 + word, wide);
        const auto offset = r.u32(s + 32 + 2 * word);
        const auto flags = r.u32(s + 48 + 2 * word);
        if (!name || !address || !size || !offset || !flags) {
          return malformed("a Mach-O segment's sections lie outside its command");
        }
        const std::uint64_t type = *flags & SECTION_TYPE;
        // The slot is added before the section is judged, so that a skipped one still takes its
        // number and later n_sect values stay in step.
        region_of.emplace_back();
        if (type == S_ZEROFILL || type == S_GB_ZEROFILL || type == S_THREAD_LOCAL_ZEROFILL ||
            !r.bytes(*offset, *size)) {
          continue;
        }
        region_of.back() = out.regions.size();
        // These bytes lie before fields of the same section that were just read, so they are in
        // the file. Both names are 16 bytes padded with zeros, and one that fills all 16 has no
        // zero; find() then gives npos and the whole name is taken.
        const std::string_view segment = *r.bytes(s + 16, 16);
        out.regions.push_back({std::string(segment.substr(0, segment.find('\0'))) + "," +
                                   std::string(name->substr(0, name->find('\0'))),
                               *offset, *size, *address});
      }
    } else if (*cmd == LC_SYMTAB) {
      symoff = r.u32(at + 8).value_or(0);
      nsyms = r.u32(at + 12).value_or(0);
      stroff = r.u32(at + 16).value_or(0);
      strsize = r.u32(at + 20).value_or(0);
    }
    at += *cmdsize;
  }

  const std::uint64_t nlist_size = wide ? 16 : 12;
  // The count was read from 32 bits, so this product can't overflow 64.
  const auto symbols = r.bytes(symoff, nsyms * nlist_size);
  const auto strings = r.bytes(stroff, strsize);
  // A symbol table outside the file is no failure: the regions stand, and find_trees() can still
  // search them for marks.
  if (!symbols || !strings) return std::nullopt;
  const byte_reader s(*symbols, order);
  const byte_reader text(*strings, order);
  for (std::uint64_t i = 0; i < nsyms; ++i) {
    const std::uint64_t e = i * nlist_size;
    // The reads in this loop are dereferenced untested because symbols was cut to exactly nsyms
    // entries.
    const std::uint64_t strx = *s.u32(e);
    const std::uint64_t type = *s.u8(e + 4);
    const std::uint64_t sect = *s.u8(e + 5);
    const std::uint64_t value = *s.word(e + 8, wide);
    // Debugging entries have a bit of N_STAB set. Of the rest, those defined in a section count,
    // and n_sect starts from 1, with 0 for no section.
    if ((type & N_STAB) != 0 || (type & N_TYPE) != N_SECT || sect == 0 || sect > region_of.size() ||
        !region_of[sect - 1]) {
      continue;
    }
    const std::size_t index = *region_of[sect - 1];
    const region& where = out.regions[index];
    const auto name = text.c_string(strx);
    // The value is an address, made relative to its region here; the first comparison keeps the
    // subtraction from wrapping. An entry holds no size, so unlike in ELF, symbols of other
    // variables pass too, and find_trees() sorts them out by reading.
    if (!name || value < where.address || value - where.address >= where.size) continue;
    out.symbols.push_back({std::string(*name), index, value - where.address});
  }
  return std::nullopt;
}

}  // namespace builtin_tree::inspect
